// FIXME: XTEST is not offered yet; until it is, its initialisation holds its slot in the
// extension numbering so that the extensions after it keep their numbers.
#include "extensions/xtest.h"

#include "core/protocol/extension.h"

void InitXTest() {
    (void)ReserveExtensionSlot(0, 0);
}
