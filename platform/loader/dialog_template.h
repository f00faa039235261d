// Dialog resources: the layer's registry of dialog templates by module instance and number.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <windows.h>

namespace platform {

// One control of a template: its window class ("STATIC", "BUTTON" or "LISTBOX"), its text, its
// identifier and style, and its place in the dialog's client area (pixels).
struct DialogControlTemplate {
    const char *className;
    const char *text;
    int id;
    DWORD style;
    int x;
    int y;
    int width;
    int height;
};

// A dialog: caption, style and size (pixels), and its controls in creation order.
struct DialogTemplate {
    const char *caption;
    DWORD style;
    int width;
    int height;
    std::span<const DialogControlTemplate> controls;
};

// The copy kept by the registry.
struct DialogTemplateRecord {
    std::string caption;
    DWORD style;
    int width;
    int height;
    struct Control {
        std::string className;
        std::string text;
        int id;
        DWORD style;
        RECT rect;
    };
    std::vector<Control> controls;
};

// Gives the module instance a dialog template under the number (replacing an earlier one). The
// texts are copied.
void RegisterDialogTemplate(HINSTANCE instance, WORD id, const DialogTemplate &dialog);
// The template of the module under a number (a MAKEINTRESOURCEA value), or null.
const DialogTemplateRecord *FindDialogTemplate(HINSTANCE instance, LPCSTR name);

} // namespace platform
