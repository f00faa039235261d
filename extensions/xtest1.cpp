// FIXME: XTestExtension1 is not offered yet; until it is, its initialisation holds its slot in the
// extension numbering so that the extensions after it keep their numbers.
#include "extensions/xtest1.h"

#include "core/protocol/extension.h"

void XTestExtension1Init() {
    (void)ReserveExtensionSlot(2, 0);
}
