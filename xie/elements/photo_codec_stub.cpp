#include "xie/elements/photo_glue.h"
void InstallFaxDecode(ElementPtr element) { element->ops = ElementOps{}; }
void InstallFaxEncode(ElementPtr element) { element->ops = ElementOps{}; }
void InstallJpegDecode(ElementPtr element) { element->ops = ElementOps{}; }
void InstallJpegEncode(ElementPtr element) { element->ops = ElementOps{}; }
