// FIXME: proxies, tags and their waiters come with LBX; until then nobody waits.
#include "lbx/lbx_property.h"

void LbxDropClosedTagWaiters() {
}
