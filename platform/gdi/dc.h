// GDI's device-context records and the handle table behind HDC values.
//
// A DC handle is a 32-bit number: the slot index in the low 16 bits and the slot's generation
// above it, so a released DC's handle does not name the next DC made in its slot.
#pragma once

#include <windows.h>

namespace platform {

enum class DCKind {
    Display, // GetDC/GetWindowDC: the screen, or a window's part of it
};

struct DCRecord {
    HDC hdc;
    DCKind kind;
    HWND hwnd;        // the window given to GetDC (null: the whole screen)
    bool wholeWindow; // GetWindowDC: the window's frame included
};

// The record of a live DC, or null.
DCRecord *LookupDC(HDC hdc);

// Makes a DC of the kind; null (with ERROR_NOT_ENOUGH_MEMORY) when the table is full.
DCRecord *NewDC(DCKind kind);
// Frees the record; the handle becomes invalid.
void DeleteDCRecord(HDC hdc);

} // namespace platform
