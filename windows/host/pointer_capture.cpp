// FIXME: the capture itself (SetCapture on the frame or the active window, and the window
// that follows the pointer while a grab holds it) comes with the Windows windows behind X
// windows; until then no Windows window of the server receives the mouse.
#include "windows/host/pointer_capture.h"

void BeginPointerCapture(bool) {
}

void EndPointerCapture() {
}
