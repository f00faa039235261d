// FIXME: the Windows input service comes with the host's input handling; until then there is
// never queued device input to deliver.
#include "core/input/input_check.h"

void ProcessInputEvents() {
}
