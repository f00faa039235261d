// FIXME: XIE is not offered yet; until it is, its initialisation holds its slot in the
// extension numbering so that the extensions after it keep their numbers.
#include "xie/protocol/xie_extension.h"

#include "core/protocol/extension.h"

void XieExtensionInit() {
    (void)ReserveExtensionSlot(5, 7);
}
