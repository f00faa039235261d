// The key action filters: one state machine per kind of action, started by the key that
// carries the action and ended by its release (or, for latches, by a breaking key).
#pragma once

#include "xkb/input/actions.h"

int XkbSetStateFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                      XkbAction *action);
int XkbLatchStateFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                        XkbAction *action);
int XkbLockStateFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                       XkbAction *action);
int XkbIsoLockFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                     XkbAction *action);
int XkbPointerMoveFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                         XkbAction *action);
int XkbPointerButtonFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                           XkbAction *action);
int XkbControlsFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                      XkbAction *action);
int XkbActionMessageFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                           XkbAction *action);
int XkbRedirectKeyFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                         XkbAction *action);
