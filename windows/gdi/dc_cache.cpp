// FIXME: the device-context cache comes with the GDI layer; until then nothing is cached, so
// there is nothing to release and caching has nothing to switch.
void ReleaseCachedDCs(int mode) {
}
