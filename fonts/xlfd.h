// XLFD names for fonts that Windows draws: an X client's name to the LOGFONT the server creates
// the GDI font from, and a Windows font's metrics and face to the name the server lists it under.
// The two directions are not inverses: names are written in capitals and parsed in small letters.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

// The pieces of a name between its dashes, every one: a name with n dashes has n + 1 fields, the
// first of them what stands before the first dash (empty for an XLFD name).
std::vector<std::string> DashFields(const std::string &name);

// Fills lf from a lower-case XLFD name (fourteen dashes from the first one). False when the name
// has another shape; lf is then cleared.
[[nodiscard]] bool XlfdToLogFont(const char *name, LOGFONTA &lf);

// The name of a Windows font: -MICROSOFT-FACE-WEIGHT-SLANT-NORMAL-FAMILY-pixels-points-resx-
// resy-spacing-avgwidth-registry-encoding. face is turned into capitals in place (a dash in it
// becomes a space, so the name keeps its fourteen fields). False, with name left empty, when the
// name would be 256 characters or longer (reported in a message box).
[[nodiscard]] bool XlfdFromTextMetrics(const TEXTMETRICA &tm, char *face, std::string &name);
