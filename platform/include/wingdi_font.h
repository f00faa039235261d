// GDI: fonts and text. Declarations only; defined in platform/gdi/ (font_table.cpp, text.cpp).
//
// The layer knows two kinds of fonts: raster fonts from .fon files registered with
// AddFontResourceA (NE modules holding FNT resources of version 2.0 or 3.0), and the system's
// TrueType faces, rasterised monochrome (no anti-aliasing) at the height a LOGFONT asks for.
// Characters are single bytes; a TrueType face maps them as ISO Latin-1. Text is drawn with the
// DC's text colour, background colour and background mode, through its clip region; the
// alignment is always TA_TOP | TA_LEFT, so (x, y) is the top-left of the first character cell.
#pragma once

#include "windef.h"
#include "wingdi.h"

constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight; // > 0: cell height; < 0: character height (cell minus internal leading)
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTA;
using LPLOGFONTA = LOGFONTA *;

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily; // bit 0 set: variable pitch
    BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICA;
using LPTEXTMETRICA = TEXTMETRICA *;

// Weights.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// Character sets.
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE OEM_CHARSET = 255;

// Pitch and family (LOGFONT: DEFAULT/FIXED/VARIABLE_PITCH in the low bits).
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;
// TEXTMETRIC pitch-and-family bits.
constexpr BYTE TMPF_FIXED_PITCH = 0x01; // set for a variable-pitch font
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

// Font types given to enumeration callbacks.
constexpr int RASTER_FONTTYPE = 0x0001;
constexpr int DEVICE_FONTTYPE = 0x0002;
constexpr int TRUETYPE_FONTTYPE = 0x0004;

// Stock fonts.
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;

// ExtTextOut options.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

// Registers the fonts of a .fon file; answers how many fonts it added (0 for a file that is
// missing, unreadable, malformed or already registered).
int WINAPI AddFontResourceA(LPCSTR path);
// Unregisters the fonts of a file added before; FALSE when it was not registered. Fonts
// already created from it keep drawing until they are deleted.
BOOL WINAPI RemoveFontResourceA(LPCSTR path);

// A font object for the LOGFONT: always the nearest font the system has (the face when it
// exists, else a face of the asked family and pitch); null only for a null argument or a full
// object table.
HFONT WINAPI CreateFontIndirectA(const LOGFONTA *lplf);

using FONTENUMPROCA = int(CALLBACK *)(const LOGFONTA *, const TEXTMETRICA *, DWORD, LPARAM);
// Calls proc for every typeface (face null) or every font of one face (compared ignoring
// case); stops when proc answers 0 and answers the last value proc gave (1 when it was not
// called).
int WINAPI EnumFontsA(HDC hdc, LPCSTR face, FONTENUMPROCA proc, LPARAM lParam);

// The metrics of the DC's font.
BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
// Copies the face of the DC's font (at most c bytes, NUL included); answers the characters
// copied, without the NUL.
int WINAPI GetTextFaceA(HDC hdc, int c, LPSTR lpName);
// The advance widths of the characters first to last of the DC's font.
BOOL WINAPI GetCharWidthA(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer);

// Draws c characters with the cell of the first at (x, y). lpDx, when given, holds the distance
// from each cell origin to the next. ETO_OPAQUE fills lprect with the background colour first;
// in OPAQUE background mode each cell is filled too.
// ExtTextOutA without options or spacing.
BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCSTR lpString,
                        UINT c, const INT *lpDx);
