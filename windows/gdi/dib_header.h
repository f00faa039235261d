// The DIB headers of images and the DIB transfer wrappers shared by the pixmap, cursor, span
// and image code.
#pragma once

#include <windows.h>

// The BITMAPINFO kept for depth 1 (colour entries the palette indexes 0 and 1) or for the
// screen's depth (identity palette indexes for depths up to 8). The caller fills the header:
// size 40, width, height (negative for top-down), 1 plane, bits per pixel, BI_RGB, image size.
BITMAPINFO *GetDibHeader(int depth);

// SetDIBits and GetDIBits with the colour use the DIB's depth calls for: DIB_RGB_COLORS above
// 8 bits per pixel, else the one given. Whole transfers: the 64 KB pieces are for Win32s only.
int SetDIBitsChunked(HDC dc, HBITMAP bitmap, UINT firstScan, UINT lines, const void *bits,
                     BITMAPINFO *info, UINT colourUse);
int GetDIBitsChunked(HDC dc, HBITMAP bitmap, UINT firstScan, UINT lines, void *bits,
                     BITMAPINFO *info, UINT colourUse);
