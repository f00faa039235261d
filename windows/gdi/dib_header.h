// The DIB headers of images and the DIB transfer wrappers shared by the pixmap, cursor, span
// and image code.
#pragma once

#include <windows.h>

// The BITMAPINFO kept for depth 1 (colour entries the palette indexes 0 and 1) or for the
// screen's depth (identity palette indexes for depths up to 8). The caller fills the header:
// size 40, width, height (negative for top-down), 1 plane, bits per pixel, BI_RGB, image size.
BITMAPINFO *GetDibHeader(int depth);

// SetDIBits, GetDIBits and SetDIBitsToDevice with the colour use the DIB's depth calls for:
// DIB_RGB_COLORS above 8 bits per pixel, else the one given. Under Win32s a transfer is cut
// into pieces of the rows that fit in 65535 bytes (a longer row transfers nothing); elsewhere
// it is the single GDI call. The result is the number of lines moved.
int SetDIBitsChunked(HDC dc, HBITMAP bitmap, UINT firstScan, UINT lines, const void *bits,
                     BITMAPINFO *info, UINT colourUse);
int GetDIBitsChunked(HDC dc, HBITMAP bitmap, UINT firstScan, UINT lines, void *bits,
                     BITMAPINFO *info, UINT colourUse);
int SetDIBitsToDeviceChunked(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX,
                             int sourceY, UINT firstScan, UINT lines, const void *bits,
                             BITMAPINFO *info, UINT colourUse);
