// FIXME: LBX is not offered yet; until it is, its initialisation holds its slot in the
// extension numbering so that the extensions after it keep their numbers.
#include "lbx/lbx_extension.h"

#include "core/protocol/extension.h"

void LbxExtensionInit() {
    (void)ReserveExtensionSlot(2, 1);
}

// No proxy can ask for the list while LBX is not offered, so nothing is kept.
bool LbxListExtension(const char *, int, int, int) {
    return true;
}

void LbxFreeExtensionList() {
}
