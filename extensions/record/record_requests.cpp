// FIXME: RECORD is not offered yet; until it is, its initialisation holds its slot in the
// extension numbering so that the extensions after it keep their numbers.
#include "extensions/record/record_requests.h"

#include "core/protocol/extension.h"

void RecordExtensionInit() {
    (void)ReserveExtensionSlot(0, 1);
}
