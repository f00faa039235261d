// AccessX and mouse keys.
#pragma once

#include "xkb/xkb_device.h"

// The mouse-keys acceleration curve and factor from the controls.
void XkbComputeMouseKeysCurve(XkbDeviceInfo *info);
