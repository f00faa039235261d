/* Drives XC-APPGROUP through libXext's own calls and prints what comes back, one fact per
 * line, for the peer test to compare. */
#include <stdio.h>
#include <stdlib.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xag.h>

static int lastError;

static int RecordError(Display *display, XErrorEvent *event) {
    (void)display;
    lastError = event->error_code;
    return 0;
}

/* Waits for the server's answers to what was sent, then prints the step with the status
 * (negative: none) and the error it drew, and forgets the error. */
static void Report(Display *display, const char *step, int status) {
    XSync(display, False);
    if (status >= 0) {
        printf("%s %d error=%d\n", step, status, lastError);
    } else {
        printf("%s error=%d\n", step, lastError);
    }
    lastError = 0;
}

static void PrintAttributes(Display *display, XAppGroup group) {
    Window root = 0;
    VisualID visual = 0;
    Colormap colormap = 0;
    unsigned long black = 0, white = 0;
    Bool leader = False, single = False;
    Status status = XagGetApplicationGroupAttributes(
        display, group, XagNdefaultRoot, &root, XagNrootVisual, &visual, XagNdefaultColormap,
        &colormap, XagNblackPixel, &black, XagNwhitePixel, &white, XagNappGroupLeader, &leader,
        XagNsingleScreen, &single, NULL);
    printf("attributes %d root=%s visual=%lu colormap=%lu black=%lx white=%lx leader=%d "
           "single=%d\n",
           status, root == DefaultRootWindow(display) ? "screen" : "other",
           (unsigned long)visual, (unsigned long)colormap, black, white, leader, single);
}

int main(void) {
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        printf("no display\n");
        return 1;
    }
    XSetErrorHandler(RecordError);
    int major = 0, minor = 0;
    Bool present = XagQueryVersion(display, &major, &minor);
    printf("version %d %d.%d\n", present, major, minor);

    XAppGroup embedded = 0;
    Status status = XagCreateEmbeddedApplicationGroup(
        display, XVisualIDFromVisual(DefaultVisual(display, 0)), None, 0, 0, &embedded);
    Report(display, "embedded", status);
    PrintAttributes(display, embedded);
    Report(display, "after attributes", -1);

    XAppGroup plain = 0;
    status = XagCreateNonembeddedApplicationGroup(display, &plain);
    Report(display, "nonembedded", status);

    XAppGroup found = 0;
    status = XagQueryApplicationGroup(display, DefaultRootWindow(display), &found);
    Report(display, "query", status);

    XagDestroyApplicationGroup(display, embedded);
    Report(display, "destroy", -1);
    XagDestroyApplicationGroup(display, embedded);
    XSync(display, False);
    printf("destroy again error=%s\n", lastError != 0 ? "yes" : "no");
    XCloseDisplay(display);
    return 0;
}
