// FIXME: the covered-region cache comes with the Windows windows behind X windows; until then
// nothing is cached.
#include "windows/host/visibility.h"

void InvalidateVisibleRegionCache() {
}
