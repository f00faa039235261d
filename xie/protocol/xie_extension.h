// XIE: the image extension's registration.
#pragma once

// Registers XIE (5 events, 7 errors), its resource types and its technique table; once per
// server generation.
void XieExtensionInit();
