/* Prints each key press that reaches its window as Xlib with XKB reads it: key code, the
 * event's state (the group in bits 13-14 for an XKB client) and the keysym XLookupString
 * chooses. It takes the input focus and says "ready <window>" first. Exit status 2 when the
 * server offers no XKEYBOARD. */
#include <stdio.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

int main(void) {
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        return 2;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 200,
                                        0, 0, 0);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    XEvent e;
    do {
        XNextEvent(display, &e);
    } while (e.type != MapNotify);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    printf("ready 0x%lx\n", window);
    fflush(stdout);
    for (;;) {
        XNextEvent(display, &e);
        if (e.type != KeyPress) {
            continue;
        }
        char text[16];
        KeySym keysym = NoSymbol;
        XLookupString(&e.xkey, text, sizeof text, &keysym, NULL);
        const char *name = XKeysymToString(keysym);
        printf("%u 0x%x %s\n", e.xkey.keycode, e.xkey.state, name != NULL ? name : "NoSymbol");
        fflush(stdout);
    }
}
