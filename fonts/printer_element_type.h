// The font path element type of a printer screen: "PRINTER:" and a directory. Its directory is
// read like any font directory, but only clients that print on the printer may open or list
// its fonts, and no client of this server prints on one.
#pragma once

// Registers the type (after the types that serve the directories behind the names).
void RegisterPrinterFpeFunctions();
