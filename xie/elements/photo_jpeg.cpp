#include "xie/elements/photo_glue.h"
void InstallJpegDecode(ElementPtr element) {
    element->ops = ElementOps{};
}
void InstallJpegEncode(ElementPtr element) {
    element->ops = ElementOps{};
}
