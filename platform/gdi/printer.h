// The virtual default printer: a DC that records what is printed on each page, and writes each
// finished page to the printer folder (the setting TESSELLAN_PRINTER_DIR, which also makes the
// profile name the printer as "Tessellan Printer,tessellan,FILE:").
//
// The page is 2400 x 3000 pixels at 300 dots per inch; the printer's one font is 50 pixels
// high (no external leading) and 30 wide, so a page holds 60 lines of 80 characters.
#pragma once

#include <windows.h>

namespace platform {

// A printer DC for the driver, device and port of the profile's entry; null (with
// ERROR_INVALID_PARAMETER) for another printer or when no printer folder is set.
HDC CreatePrinterDC(LPCSTR driver, LPCSTR device, LPCSTR port);
// Whether the DC is a printer DC.
[[nodiscard]] bool IsPrinterDC(HDC hdc);
// The printer's device capabilities (0 for indexes it does not know).
[[nodiscard]] int PrinterCaps(int index);
// The printer font's metrics.
void PrinterTextMetrics(TEXTMETRICA *metrics);
// What the drawing calls put on the current page (nothing outside a page).
void NotePrinterText(HDC hdc, int x, int y, LPCSTR text, UINT length);
void NotePrinterBitmap(HDC hdc, int x, int y, int width, int height, int sourceWidth,
                       int sourceHeight);
// DeleteDC of a printer DC: a document still open is abandoned.
void ForgetPrinterDC(HDC hdc);

} // namespace platform
