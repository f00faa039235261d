// FIXME: colormaps on the Windows palette come with the GDI layer; until then the system
// palette is never looked at.
void CheckSystemPalette() {
}
