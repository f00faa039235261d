/* Drives XKEYBOARD's names, compatibility map and indicator requests through XKBlib's own
 * calls (its encoders and decoders) and prints what comes back, one fact per line, for the
 * peer test to compare. Exits 2 when the server does not offer the extension. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

static int lastError;

static int RecordError(Display *display, XErrorEvent *event) {
    (void)display;
    lastError = event->error_code;
    return 0;
}

static const char *Name(Display *display, Atom atom) {
    static char text[256];
    char *name = atom != None ? XGetAtomName(display, atom) : NULL;
    snprintf(text, sizeof text, "%s", name != NULL ? name : "-");
    if (name != NULL) {
        XFree(name);
    }
    return text;
}

static void PrintNames(Display *display, XkbDescPtr xkb, const char *label) {
    XkbNamesPtr names = xkb->names;
    printf("%s keycodes=%s", label, Name(display, names->keycodes));
    printf(" group1=%s", Name(display, names->groups[0]));
    printf(" group2=%s", Name(display, names->groups[1]));
    printf(" vmod0=%s", Name(display, names->vmods[0]));
    printf(" aliases=%d", names->num_key_aliases);
    for (int i = 0; i < names->num_key_aliases; ++i) {
        printf(" %.4s:%.4s", names->key_aliases[i].real, names->key_aliases[i].alias);
    }
    printf(" radio=%d", names->num_rg);
    for (int i = 0; i < XkbNumIndicators; ++i) {
        if (names->indicators[i] != None) {
            printf(" led%d=%s", i, Name(display, names->indicators[i]));
        }
    }
    printf("\n");
}

int main(void) {
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        return 1;
    }
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        return 2;
    }
    XSetErrorHandler(RecordError);

    /* Names: read, change group names, a virtual modifier name and the aliases, read back. */
    XkbDescPtr xkb = XkbAllocKeyboard();
    const unsigned which = XkbAllNamesMask & ~(XkbKeyTypeNamesMask | XkbKTLevelNamesMask);
    Status status = XkbGetNames(display, which, xkb);
    printf("getnames %d\n", status);
    PrintNames(display, xkb, "before");
    xkb->names->groups[0] = XInternAtom(display, "TX English", False);
    xkb->names->groups[1] = XInternAtom(display, "TX Greek", False);
    xkb->names->vmods[0] = XInternAtom(display, "TX Vmod", False);
    if (XkbAllocNames(xkb, XkbKeyAliasesMask, 0, 2) != Success) {
        return 1;
    }
    memcpy(xkb->names->key_aliases[0].real, "AC01", 4);
    memcpy(xkb->names->key_aliases[0].alias, "LTR1", 4);
    memcpy(xkb->names->key_aliases[1].real, "AC02", 4);
    memcpy(xkb->names->key_aliases[1].alias, "LTR2", 4);
    xkb->names->num_key_aliases = 2;
    xkb->names->groups[2] = xkb->names->groups[3] = None;
    /* XKBlib sends the group names whose atoms are set, and the virtual modifiers likewise. */
    status = XkbSetNames(display, XkbGroupNamesMask | XkbVirtualModNamesMask | XkbKeyAliasesMask,
                         0, 0, xkb);
    XSync(display, False);
    printf("setnames %d error=%d\n", status, lastError);
    XkbFreeKeyboard(xkb, 0, True);
    xkb = XkbAllocKeyboard();
    status = XkbGetNames(display, which, xkb);
    PrintNames(display, xkb, "after");
    XkbFreeKeyboard(xkb, 0, True);

    /* Compatibility map: read all, change group 2's modifiers, read back. */
    xkb = XkbAllocKeyboard();
    status = XkbGetCompatMap(display, XkbAllCompatMask, xkb);
    printf("compat %d si=%d group2=%02x\n", status, xkb->compat->num_si,
           xkb->compat->groups[1].real_mods);
    xkb->compat->groups[1].real_mods = Mod5Mask;
    xkb->compat->groups[1].vmods = 0;
    status = XkbSetCompatMap(display, XkbGroupCompatMask, xkb, False);
    XSync(display, False);
    printf("setcompat %d error=%d\n", status, lastError);
    XkbFreeKeyboard(xkb, 0, True);
    xkb = XkbAllocKeyboard();
    status = XkbGetCompatMap(display, XkbAllCompatMask, xkb);
    printf("compat %d si=%d group2=%02x\n", status, xkb->compat->num_si,
           xkb->compat->groups[1].real_mods);
    XkbFreeKeyboard(xkb, 0, True);

    /* Indicator maps: give indicator 20 a map, read it back. */
    xkb = XkbAllocKeyboard();
    status = XkbGetIndicatorMap(display, XkbAllIndicatorsMask, xkb);
    printf("indicators %d\n", status);
    XkbIndicatorMapPtr map = &xkb->indicators->maps[20];
    map->flags = XkbIM_NoAutomatic;
    map->which_mods = XkbIM_UseLocked;
    map->mods.real_mods = Mod3Mask;
    map->mods.mask = Mod3Mask;
    map->ctrls = XkbMouseKeysMask;
    status = XkbSetIndicatorMap(display, 1u << 20, xkb);
    XSync(display, False);
    printf("setindicators %d error=%d\n", status, lastError);
    XkbFreeKeyboard(xkb, 0, True);
    xkb = XkbAllocKeyboard();
    status = XkbGetIndicatorMap(display, 1u << 20, xkb);
    map = &xkb->indicators->maps[20];
    printf("map20 %d flags=%02x mods=%02x/%02x ctrls=%x\n", status, map->flags, map->which_mods,
           map->mods.real_mods, map->ctrls);
    XkbFreeKeyboard(xkb, 0, True);

    /* A named indicator: created, lit, found. */
    Atom led = XInternAtom(display, "TX Light", False);
    int index = -1;
    Bool on = False, real = False;
    XkbIndicatorMapRec named;
    memset(&named, 0, sizeof named);
    Bool found = XkbGetNamedIndicator(display, led, &index, &on, &named, &real);
    printf("named before found=%d\n", found);
    named.flags = XkbIM_NoAutomatic;
    found = XkbSetNamedIndicator(display, led, True, True, True, &named);
    XSync(display, False);
    printf("setnamed %d error=%d\n", found, lastError);
    found = XkbGetNamedIndicator(display, led, &index, &on, &named, &real);
    unsigned int state = 0;
    status = XkbGetIndicatorState(display, XkbUseCoreKbd, &state);
    printf("named after found=%d on=%d flags=%02x lit=%d\n", found, on, named.flags,
           index >= 0 && (state & (1u << index)) != 0);
    XCloseDisplay(display);
    return 0;
}
