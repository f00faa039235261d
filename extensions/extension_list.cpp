// FIXME: the extensions register here as they are built; until then the server offers none.
#include "extensions/extension_list.h"

void InitBuiltinExtensions(int argc, char **argv) {
}
