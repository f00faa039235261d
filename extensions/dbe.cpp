// FIXME: DOUBLE-BUFFER is not offered yet; until it is, its initialisation holds its slot in the
// extension numbering so that the extensions after it keep their numbers.
#include "extensions/dbe.h"

#include "core/protocol/extension.h"

void DbeExtensionInit() {
    (void)ReserveExtensionSlot(0, 1);
}
