// Window painting: the screen procedures of the screen saver, the pointer's non-interest box
// and fonts, which this device does nothing for.
#pragma once

struct Box;
struct Region;
struct WindowRecord;
struct FontRecord;
struct ScreenRec;

// The screen's SaveScreen procedure: the Windows screen saver is the system's; returns true.
bool WSaveScreen(ScreenRec *screen, int on);
// The screen's PointerIgnoreBox procedure: does nothing.
void WPointerNonInterestBox(ScreenRec *screen, Box *box);
// The screen's RealizeFont and UnrealizeFont procedures: fonts need no per-screen work;
// return true.
bool WRealizeFont(ScreenRec *screen, FontRecord *font);
bool WUnrealizeFont(ScreenRec *screen, FontRecord *font);
// The screen's PaintWindowBackground (what 0) and PaintWindowBorder (what 1) procedures: fill
// the region (screen coordinates) with the window's background or border.
void WPaintWindow(WindowRecord *window, Region *region, int what);
