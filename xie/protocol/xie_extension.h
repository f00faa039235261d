// XIE: the image extension's registration.
#pragma once

// Registers XIE (5 events, 7 errors).
void XieExtensionInit();
