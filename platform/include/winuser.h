// USER: windows, messages, message boxes. Declarations only; defined in platform/user/.
#pragma once

#include "windef.h"
