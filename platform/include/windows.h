// The Windows API as this server uses it. On this machine the functions are served by
// our own layer in platform/; the names, signatures and constant values are Windows'.
#pragma once

#include "winbase.h"
#include "windef.h"
#include "wingdi.h"
#include "wingdi_font.h"
#include "wingdi_palette.h"
#include "winuser.h"
#include "winuser_dialog.h"
#include "winprofile.h"
#include "shellapi.h"
