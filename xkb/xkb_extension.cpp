// FIXME: XKEYBOARD is not offered yet; until it is, its initialisation holds its slot in the
// extension numbering so that the extensions after it keep their numbers.
#include "xkb/xkb_extension.h"

#include "core/protocol/extension.h"

void XkbExtensionInit() {
    (void)ReserveExtensionSlot(1, 1);
}
