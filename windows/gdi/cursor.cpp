// FIXME: the Windows cursors made from X cursors (DisplayCursor, RecolorCursor) and the
// scrolling of the single-window frame to bring a warped pointer into view come with the
// cursors; until then the cursor position is all these procedures keep.
#include "windows/gdi/cursor.h"

#include <windows.h>

#include "core/events/events.h"
#include "core/input/input_device.h"
#include "core/regions/region.h"
#include "core/screen.h"

bool WSetCursorPosition(ScreenRec *, int x, int y, bool generateEvent) {
    (void)SetCursorPos(x, y);
    InputDevice *pointer = inputInfo.pointer;
    if (generateEvent && pointer != nullptr) {
        ProtocolEvent event{};
        event.u.type = MotionNotify;
        event.keyButtonPointer.rootX = static_cast<std::int16_t>(x);
        event.keyButtonPointer.rootY = static_cast<std::int16_t>(y);
        event.keyButtonPointer.time = GetTickCount();
        pointer->processInputProc(&event, pointer, 1);
    }
    return true;
}

void WCursorLimits(ScreenRec *, CursorRecord *, Box *hotLimits, Box *physLimits) {
    *physLimits = *hotLimits;
}

void WConstrainCursor(ScreenRec *, Box *) {
}

bool WDisplayCursor(ScreenRec *, CursorRecord *) {
    return true;
}

void InstallCursorProcedures(ScreenRec *screen) {
    screen->SetCursorPosition = WSetCursorPosition;
    screen->CursorLimits = WCursorLimits;
    screen->ConstrainCursor = WConstrainCursor;
    screen->DisplayCursor = WDisplayCursor;
}
