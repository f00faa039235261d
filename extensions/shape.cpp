// FIXME: SHAPE is not offered yet; until it is, its initialisation holds its slot in the
// extension numbering so that the extensions after it keep their numbers.
#include "extensions/shape.h"

#include "core/protocol/extension.h"

void ShapeExtensionInit() {
    (void)ReserveExtensionSlot(1, 0);
}
