/* Drives ListComponents, GetDeviceInfo, SetDeviceInfo and SetDebuggingFlags through XKBlib's
 * own calls and prints what comes back, one fact per line, for the peer test to compare.
 * SetDebuggingFlags goes first, before XKBlib's UseExtension. Exits 2 when the server does not
 * offer the extension. */
#include <stdio.h>
#include <string.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

static int lastError;

static int RecordError(Display *display, XErrorEvent *event) {
    (void)display;
    lastError = event->error_code;
    return 0;
}

int main(void) {
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        return 1;
    }
    XSetErrorHandler(RecordError);
    unsigned int flags = 0, ctrls = 0;
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        return 2;
    }
    /* Before UseExtension: the request is served all the same. */
    Bool set = XkbSetDebuggingFlags(display, 0x1, 0x1, "peer test", 0, 0, &flags, &ctrls);
    XSync(display, False);
    printf("debug %d flags=%x error=%d\n", set, flags, lastError);
    XkbSetDebuggingFlags(display, 0x1, 0x0, NULL, 0, 0, &flags, &ctrls);

    if (!XkbUseExtension(display, &major, &minor)) {
        return 2;
    }
    /* Keymaps from the base directory's keymap.dir: at most 2 of its 5 names. */
    int max = 2;
    XkbComponentNamesRec patterns = {0};
    patterns.keymap = "*";
    XkbComponentListPtr list = XkbListComponents(display, XkbUseCoreKbd, &patterns, &max);
    if (list == NULL) {
        printf("list none\n");
    } else {
        printf("list keymaps=%d extra=%d", list->num_keymaps, max);
        for (int i = 0; i < list->num_keymaps; ++i) {
            printf(" %s/%x", list->keymaps[i].name, list->keymaps[i].flags);
        }
        printf("\n");
        XkbFreeComponentList(list);
    }
    patterns.keymap = "/etc/*";
    max = 50;
    list = XkbListComponents(display, XkbUseCoreKbd, &patterns, &max);
    printf("rooted keymaps=%d\n", list != NULL ? list->num_keymaps : -1);
    if (list != NULL) {
        XkbFreeComponentList(list);
    }

    /* The core pointer's button actions: one set on button 2, read back. XKBlib itself refuses
     * an answer whose range reaches the last button, so buttons 1 and 2 are asked for. */
    XkbDeviceInfoPtr pointer = XkbGetDeviceInfo(display, 0, XkbUseCorePtr, 0, 0);
    if (pointer == NULL) {
        printf("pointer none error=%d\n", lastError);
        return 1;
    }
    printf("pointer buttons=%d supported=%x unsupported=%x\n", pointer->num_btns,
           pointer->supported, pointer->unsupported);
    int status = XkbGetDeviceButtonActions(display, pointer, False, 0, 2);
    printf("before %d type2=%d\n", status, pointer->btn_acts[1].type);
    memset(pointer->btn_acts, 0, pointer->num_btns * sizeof(XkbAction));
    pointer->btn_acts[1].type = XkbSA_PtrBtn;
    pointer->btn_acts[1].btn.button = 3;
    pointer->btn_acts[1].btn.count = 1;
    lastError = 0;
    Bool ok = XkbSetDeviceButtonActions(display, pointer, 0, 2);
    XSync(display, False);
    printf("setbuttons %d error=%d\n", ok, lastError);
    pointer->btn_acts[1].type = 0;
    status = XkbGetDeviceButtonActions(display, pointer, False, 0, 2);
    printf("after %d type2=%d button=%d\n", status, pointer->btn_acts[1].type,
           pointer->btn_acts[1].btn.button);
    XkbFreeDeviceInfo(pointer, XkbXI_AllDeviceFeaturesMask, True);

    /* The keyboard's LED feedback: its indicator names. */
    XkbDeviceInfoPtr keyboard = XkbGetDeviceInfo(display, XkbXI_IndicatorsMask, XkbUseCoreKbd,
                                                 XkbDfltXIClass, XkbDfltXIId);
    if (keyboard == NULL) {
        printf("keyboard none\n");
        return 1;
    }
    printf("keyboard leds=%d own=%d", keyboard->num_leds, keyboard->has_own_state);
    if (keyboard->num_leds > 0) {
        XkbDeviceLedInfoPtr led = &keyboard->leds[0];
        printf(" names=%x maps=%x", led->names_present, led->maps_present);
        for (int i = 0; i < XkbNumIndicators; ++i) {
            if (led->names_present & (1u << i)) {
                char *name = XGetAtomName(display, led->names[i]);
                printf(" %d=%s", i, name);
                XFree(name);
                break;
            }
        }
    }
    printf("\n");
    XkbFreeDeviceInfo(keyboard, XkbXI_AllDeviceFeaturesMask, True);
    XCloseDisplay(display);
    return 0;
}
