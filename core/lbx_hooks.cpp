#include "core/lbx_hooks.h"

namespace {

bool ListNothing(const char *, int, int, int) {
    return true;
}

void Nothing() {
}

void NoTrust(const char *, bool) {
}

void NoFontTag(FontRecord *) {
}

void NoTag(std::uint32_t) {
}

void NoPropertyWait(ClientPtr, PropertyRec *) {
}

LbxProxy *NoProxy(ClientPtr) {
    return nullptr;
}

bool NoProxyValue(PropertyRec *, LbxProxy *, std::uint64_t) {
    return false;
}

bool NeverStalled(ClientPtr, XID, int) {
    return false;
}

bool NeverGrabbed(ColormapRecord *) {
    return false;
}

void NoColormap(ColormapRecord *) {
}

void NoFreedCell(ColormapRecord *, std::uint32_t) {
}

void NoSort(std::uint32_t *, int) {
}

} // namespace

constinit LbxCoreHooks lbxCoreHooks = {
    ListNothing,  Nothing,     NoTrust,     Nothing,      Nothing,     NoFontTag,
    NoTag,        Nothing,     NoPropertyWait, NoProxy,     NoProxyValue, NeverStalled, NeverGrabbed, NoColormap,
    NoFreedCell,  NoColormap,  NoSort,      NoColormap,
};
