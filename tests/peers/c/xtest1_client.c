/* Drives XTestExtension1 through libXext's own calls, one command per line on standard input:
 *   get MODE       start capturing input actions in the given sending mode
 *   stop           stop capturing
 *   query          print the input size the server announces
 *   play HEX ACK   fake the actions given as hex bytes, asking for an acknowledgement or not
 *   events         print each input-action event received so far, as hex, then "end"
 *   acks           print the number of acknowledgements received so far
 * Protocol errors print as "error CODE"; every command ends with "done". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xlibint.h>
#include <X11/Xmd.h>
#include <X11/extensions/xtestext1.h>

extern int XTestInputActionType;
extern int XTestFakeAckType;

static int acknowledgements;

static int PrintError(Display *display, XErrorEvent *event) {
    (void)display;
    printf("error %d\n", event->error_code);
    return 0;
}

static void Drain(Display *display, int print) {
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == XTestFakeAckType) {
            ++acknowledgements;
        } else if (event.type == XTestInputActionType && print) {
            const XTestInputActionEvent *actions = (const XTestInputActionEvent *)&event;
            for (int i = 0; i < XTestACTIONS_SIZE; ++i) {
                printf("%02x", actions->actions[i]);
            }
            printf("\n");
        }
    }
}

int main(void) {
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        printf("no display\n");
        return 1;
    }
    /* The library's first call initialises the extension while it holds the display lock,
     * and the initialisation locks again: with Xlib's thread locking on, that deadlocks.
     * This program has one thread, so the locking is turned off. */
    display->lock_fns = NULL;
    display->lock = NULL;
    XSetErrorHandler(PrintError);
    setvbuf(stdout, NULL, _IOLBF, 0);
    char line[512];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char command[16] = "";
        int mode = 0;
        if (sscanf(line, "%15s", command) != 1) {
            continue;
        }
        if (strcmp(command, "get") == 0 && sscanf(line, "get %d", &mode) == 1) {
            XTestGetInput(display, mode);
            XSync(display, False);
        } else if (strcmp(command, "stop") == 0) {
            XTestStopInput(display);
            XSync(display, False);
        } else if (strcmp(command, "query") == 0) {
            unsigned long size = 0;
            int status = XTestQueryInputSize(display, &size);
            printf("size %d %lu\n", status, size);
        } else if (strcmp(command, "play") == 0) {
            char hex[300] = "";
            int ack = 0;
            if (sscanf(line, "play %299s %d", hex, &ack) == 2) {
                char bytes[XTestMAX_ACTION_LIST_SIZE];
                int count = 0;
                for (const char *p = hex; p[0] != '\0' && p[1] != '\0' &&
                                          count < XTestMAX_ACTION_LIST_SIZE;
                     p += 2) {
                    unsigned value = 0;
                    sscanf(p, "%2x", &value);
                    bytes[count++] = (char)value;
                }
                XTestFakeInput(display, bytes, count, ack);
                XSync(display, False);
            }
        } else if (strcmp(command, "events") == 0) {
            Drain(display, 1);
            printf("end\n");
        } else if (strcmp(command, "acks") == 0) {
            Drain(display, 0);
            printf("acks %d\n", acknowledgements);
        }
        printf("done\n");
    }
    XCloseDisplay(display);
    return 0;
}
