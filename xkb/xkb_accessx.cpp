// FIXME: AccessX and mouse keys come later; only the acceleration curve that start-up keeps
// in the keyboard record is computed here.
#include "xkb/xkb_accessx.h"

#include <cmath>

void XkbComputeMouseKeysCurve(XkbDeviceInfo *info) {
    const XkbControls *c = info->desc != nullptr ? info->desc->ctrls : nullptr;
    if (c == nullptr) {
        return;
    }
    info->mouseKeysCurve = 1.0 + static_cast<double>(c->mkCurve) * 0.001;
    const double timeToMax = c->mkTimeToMax > 0 ? c->mkTimeToMax : 1;
    info->mouseKeysCurveFactor =
        static_cast<double>(c->mkMaxSpeed) / std::pow(timeToMax, info->mouseKeysCurve);
}
