// Copy X Area: the user drags a rectangle over the server's window; that part of the screen
// goes to the Windows clipboard as a device-independent bitmap, or to the default printer.
#pragma once

#include <windows.h>

// The menu command: arms the command (mouse capture, cross cursor, a screen DC that draws the
// rubber band by inverting).
void BeginCopyArea(HWND window);
// The main window's WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP: true when the message
// belonged to an armed Copy X Area (start, follow or finish the rectangle).
bool CopyAreaMouseMessage(HWND window, UINT message, LPARAM lParam);
// Draws the rectangle from the remembered screen start point (drawn twice, it is gone).
void DrawRubberBand(HWND window, int x, int y, int width, int height);
