#include "extensions/extension_list.h"

#include "extensions/appgroup.h"
#include "extensions/big_requests.h"
#include "extensions/dbe/dbe.h"
#include "extensions/record/record_requests.h"
#include "extensions/shape.h"
#include "extensions/sundry.h"
#include "extensions/sync/sync_requests.h"
#include "extensions/xc_misc.h"
#include "extensions/xtest.h"
#include "extensions/xtest1.h"
#include "lbx/extension.h"
#include "os/options.h"
#include "xie/protocol/xie_extension.h"
#include "xkb/protocol/extension.h"
#include "xkb/init.h"

void InitBuiltinExtensions(int, char **) {
    // The order is the protocol numbering clients may have remembered: never reorder, and an
    // entry that is left out moves every later one down.
    if (!noTestExtensions) {
        XTestExtension1Init();
    }
    ShapeExtensionInit();
    if (!noTestExtensions) {
        InitXTest();
    }
    BigReqExtensionInit();
    SundryExtensionInit();
    XieExtensionInit();
    SyncExtensionInit();
    if (XkbEnabled) {
        XkbExtensionInit();
    }
    XCMiscExtensionInit();
    if (!noTestExtensions) {
        RecordExtensionInit();
    }
    LbxExtensionInit();
    DbeExtensionInit();
    AppGroupExtensionInit();
}
