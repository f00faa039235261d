// The Windows mouse capture held for the length of every pointer grab.
#pragma once

// After a pointer grab was activated (automatic: by a button press).
void BeginPointerCapture(bool automatic);
// After a pointer grab ended.
void EndPointerCapture();
