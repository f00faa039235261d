// IMM32: the input method manager, loaded at run time by name.
#pragma once

#include "windef.h"

TX_DECLARE_HANDLE(HIMC);

// ImmGetCompositionStringA indexes.
constexpr DWORD GCS_COMPSTR = 0x0008;
constexpr DWORD GCS_RESULTSTR = 0x0800;
