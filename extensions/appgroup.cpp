#include "extensions/appgroup.h"

#include <cstdint>
#include <cstring>

#include "core/callback.h"
#include "core/colormaps/colormap.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/connection_setup.h"
#include "core/protocol/extension.h"
#include "core/protocol/minor_dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "os/access.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "wire/appgroup.h"

// One application group: the screen defaults its members see and its optional leader.
struct AppGroupRec {
    AppGroupRec *next; // the server-wide list, newest first
    XID id;
    ClientPtr *members;
    int memberCount;
    ClientPtr leader;
    bool singleScreen;
    XID defaultRoot;
    std::uint32_t rootVisual;
    XID defaultColormap;
    std::uint32_t blackPixel;
    std::uint32_t whitePixel;
    xConnSetupPrefix connSetupPrefix;
    std::uint8_t *connSetup; // the group's one-screen set-up block, or null
};

namespace {

constexpr int X_XagQueryVersion = 0;
constexpr int X_XagCreate = 1;
constexpr int X_XagDestroy = 2;
constexpr int X_XagGetAttr = 3;
constexpr int X_XagQuery = 4;
constexpr int X_XagCreateAssoc = 5;
constexpr int X_XagDestroyAssoc = 6;

constexpr int XagNsingleScreen = 0;
constexpr int XagNdefaultRoot = 1;
constexpr int XagNrootVisual = 2;
constexpr int XagNdefaultColormap = 3;
constexpr int XagNblackPixel = 4;
constexpr int XagNwhitePixel = 5;
constexpr int XagNappGroupLeader = 6;
constexpr int XagAttributeCount = 7;

constexpr int XagWindowTypeWin32 = 2;
constexpr int ClientStateCheckedSecurity = 6;

ResourceType RT_APPGROUP = 0;
int errorBase = 0;
AppGroupRec *appGroupList = nullptr;
int callbackRegistrations = 0;

// Takes the group off the list and frees it; with a leader its members are closed first.
int AppGroupFree(void *value, XID) {
    auto *group = static_cast<AppGroupRec *>(value);
    // No member may keep a reference to the freed group; with a leader they are closed too.
    while (group->memberCount > 0) {
        ClientPtr member = group->members[--group->memberCount];
        member->appgroup = nullptr;
        if (group->leader != nullptr) {
            ShutdownClient(member);
        }
    }
    for (AppGroupRec **link = &appGroupList; *link != nullptr; link = &(*link)->next) {
        if (*link == group) {
            *link = group->next;
            break;
        }
    }
    ServerFree(group->members);
    ServerFree(group->connSetup);
    ServerFree(group);
    return Success;
}

void AppGroupClientStateChange(CallbackListPtr *, void *, void *callData) {
    ClientPtr client = static_cast<NewClientInfoRec *>(callData)->client;
    AppGroupRec *group = client->appgroup;
    if (group == nullptr) {
        if (client->clientState == ClientStateInitial ||
            client->clientState == ClientStateCheckedSecurity) {
            (void)ClientAuthorizationId(client);
        }
        return;
    }
    switch (client->clientState) {
    case ClientStateInitial:
    case ClientStateCheckedSecurity: {
        for (int i = 0; i < group->memberCount; ++i) {
            if (group->members[i] == client) {
                return;
            }
        }
        auto *grown = static_cast<ClientPtr *>(ServerRealloc(
            group->members, static_cast<long>(sizeof(ClientPtr)) * (group->memberCount + 1)));
        if (grown == nullptr) {
            return;
        }
        group->members = grown;
        group->members[group->memberCount++] = client;
        break;
    }
    case ClientStateRetained:
    case ClientStateGone:
        for (int i = 0; i < group->memberCount; ++i) {
            if (group->members[i] == client) {
                for (int j = i + 1; j < group->memberCount; ++j) {
                    group->members[j - 1] = group->members[j];
                }
                --group->memberCount;
                break;
            }
        }
        client->appgroup = nullptr;
        break;
    default:
        break;
    }
}

// The screen whose root window has the id, or null.
ScreenRec *ScreenOfRoot(XID root) {
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        if (RootWindowTable[i] != nullptr && RootWindowTable[i]->drawable.id == root) {
            return ScreenInfo.screens[i];
        }
    }
    return nullptr;
}

bool ScreenHasVisual(const ScreenRec *screen, std::uint32_t visual) {
    for (int d = 0; d < screen->numDepths; ++d) {
        const Depth &depth = screen->allowedDepths[d];
        for (int v = 0; v < depth.numVids; ++v) {
            if (depth.vids[v] == visual) {
                return true;
            }
        }
    }
    return false;
}

// The size of a root record of the set-up block with its depth and visual records, or 0 when
// they run past the end.
std::size_t RootRecordSize(const std::uint8_t *block, std::size_t at, std::size_t size) {
    if (at + sizeof(xWindowRoot) > size) {
        return 0;
    }
    xWindowRoot root;
    std::memcpy(&root, block + at, sizeof root);
    std::size_t length = sizeof(xWindowRoot);
    for (int d = 0; d < root.nDepths; ++d) {
        if (at + length + sizeof(xDepth) > size) {
            return 0;
        }
        xDepth depth;
        std::memcpy(&depth, block + at + length, sizeof depth);
        length += sizeof(xDepth) + sizeof(xVisualType) * depth.nVisuals;
        if (at + length > size) {
            return 0;
        }
    }
    return length;
}

// The server's set-up block cut down to the group's screen, with the group's defaults.
bool BuildConnectionBlock(AppGroupRec *group, const ScreenRec *screen) {
    const std::uint8_t *block = ConnectionSetupBlock;
    const auto size = static_cast<std::size_t>(ConnectionBlockSize);
    const auto head = static_cast<std::size_t>(ConnectionRootOffset);
    if (block == nullptr || head > size) {
        return false;
    }
    std::size_t at = head;
    std::size_t chosen = 0;
    std::size_t chosenSize = 0;
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        std::size_t length = RootRecordSize(block, at, size);
        if (length == 0) {
            return false;
        }
        if (i == screen->index) {
            chosen = at;
            chosenSize = length;
        }
        at += length;
    }
    if (chosenSize == 0) {
        return false;
    }
    std::size_t total = head + chosenSize;
    auto *copy = static_cast<std::uint8_t *>(ServerAlloc(static_cast<long>(total)));
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, block, head);
    std::memcpy(copy + head, block + chosen, chosenSize);
    xConnSetup setup;
    std::memcpy(&setup, copy, sizeof setup);
    setup.numRoots = 1;
    std::memcpy(copy, &setup, sizeof setup);
    xWindowRoot root;
    std::memcpy(&root, copy + head, sizeof root);
    if (group->defaultColormap != 0) {
        root.defaultColormap = group->defaultColormap;
        root.whitePixel = group->whitePixel;
        root.blackPixel = group->blackPixel;
    }
    if (group->rootVisual != 0) {
        root.rootVisualID = group->rootVisual;
    }
    std::memcpy(copy + head, &root, sizeof root);
    group->connSetup = copy;
    group->connSetupPrefix = ConnectionSetupPrefix;
    group->connSetupPrefix.length = static_cast<std::uint16_t>(total / 4);
    return true;
}

int ProcXagQueryVersion(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    wire::appgroup::QueryVersionReply reply;
    reply.server_major_version = 1;
    reply.server_minor_version = 0;
    SendReply(client, reply);
    return client->noClientException;
}

// Checks the group's defaults; the error code, or Success.
int ValidateGroup(ClientPtr client, AppGroupRec *group) {
    WindowRecord *root = LookupWindow(group->defaultRoot, client);
    if (root == nullptr || root->parent != nullptr) {
        client->errorValue = group->defaultRoot;
        return BadWindow;
    }
    ScreenRec *screen = ScreenOfRoot(group->defaultRoot);
    if (screen == nullptr) {
        client->errorValue = group->defaultRoot;
        return BadWindow;
    }
    if (group->rootVisual != 0 && !ScreenHasVisual(screen, group->rootVisual)) {
        client->errorValue = group->rootVisual;
        return BadMatch;
    }
    if (group->defaultColormap != 0) {
        auto *colormap =
            static_cast<ColormapRecord *>(LookupIDByType(group->defaultColormap, RT_COLORMAP));
        if (colormap == nullptr || colormap->screen != screen) {
            client->errorValue = group->defaultColormap;
            return BadColor;
        }
        std::uint32_t visual = group->rootVisual != 0 ? group->rootVisual : screen->rootVisual;
        if (colormap->visual == nullptr || colormap->visual->vid != visual) {
            client->errorValue = group->defaultColormap;
            return BadMatch;
        }
    }
    return Success;
}

int ProcXagCreate(ClientPtr client) {
    if (RequestLength(client) < wire::appgroup::CreateRequest::kWords) {
        return BadLength;
    }
    const auto request = RequestFields<wire::appgroup::CreateRequest>(client);
    XID id = request.app_group;
    std::uint32_t mask = request.attrib_mask;
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    std::uint64_t named = 0;
    for (int bit = 0; bit < XagAttributeCount; ++bit) {
        named += (mask >> bit) & 1u;
    }
    if (RequestLength(client) != 3 + named) {
        return BadLength;
    }
    auto *group = static_cast<AppGroupRec *>(ServerAlloc(sizeof(AppGroupRec)));
    if (group == nullptr) {
        return BadAlloc;
    }
    *group = AppGroupRec{};
    group->id = id;
    group->blackPixel = 0xFFFFFFFF;
    group->whitePixel = 0xFFFFFFFF;
    group->next = appGroupList;
    appGroupList = group;

    std::size_t index = 0;
    for (int bit = 0; bit < XagAttributeCount; ++bit) {
        if ((mask & (1u << bit)) == 0) {
            continue;
        }
        const auto value =
            RequestListItem<wire::appgroup::CreateRequest, std::uint32_t>(client, index++);
        switch (bit) {
        case XagNsingleScreen:
            group->singleScreen = value != 0;
            break;
        case XagNdefaultRoot:
            group->defaultRoot = value;
            break;
        case XagNrootVisual:
            group->rootVisual = value;
            break;
        case XagNdefaultColormap:
            group->defaultColormap = value;
            break;
        case XagNblackPixel:
            group->blackPixel = value;
            break;
        case XagNwhitePixel:
            group->whitePixel = value;
            break;
        case XagNappGroupLeader:
            group->leader = client;
            break;
        default:
            break;
        }
    }
    int result = ValidateGroup(client, group);
    if (result != Success) {
        (void)AppGroupFree(group, id);
        return result;
    }
    if (group->singleScreen && !BuildConnectionBlock(group, ScreenOfRoot(group->defaultRoot))) {
        (void)AppGroupFree(group, id);
        return BadAlloc;
    }
    if (!AddResource(id, RT_APPGROUP, group)) {
        return BadAlloc; // AddResource freed the group
    }
    if (callbackRegistrations++ == 0 &&
        !AddCallback(&ClientStateCallback, AppGroupClientStateChange, nullptr)) {
        callbackRegistrations = 0;
    }
    return client->noClientException;
}

AppGroupRec *LookupGroup(ClientPtr client, XID id) {
    auto *group = static_cast<AppGroupRec *>(LookupIDByType(id, RT_APPGROUP));
    if (group == nullptr) {
        client->errorValue = id;
    }
    return group;
}

int ProcXagDestroy(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    XID id = RequestFields<wire::appgroup::DestroyRequest>(client).app_group;
    if (LookupGroup(client, id) == nullptr) {
        return errorBase;
    }
    FreeResource(id, RT_NONE);
    if (callbackRegistrations > 0 && --callbackRegistrations == 0) {
        (void)DeleteCallback(&ClientStateCallback, AppGroupClientStateChange, nullptr);
    }
    return client->noClientException;
}

int ProcXagGetAttr(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    AppGroupRec *group =
        LookupGroup(client, RequestFields<wire::appgroup::GetAttrRequest>(client).app_group);
    if (group == nullptr) {
        return errorBase;
    }
    wire::appgroup::GetAttrReply reply;
    reply.default_root = group->defaultRoot;
    reply.root_visual = group->rootVisual;
    reply.default_colormap = group->defaultColormap;
    reply.black_pixel = group->blackPixel;
    reply.white_pixel = group->whitePixel;
    reply.single_screen = group->singleScreen ? 1 : 0;
    reply.app_group_leader = group->leader != nullptr ? 1 : 0;
    SendReply(client, reply);
    return client->noClientException;
}

int ProcXagQuery(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    ClientPtr owner =
        LookupClient(RequestFields<wire::appgroup::QueryRequest>(client).resource, client);
    AppGroupRec *found = nullptr;
    for (AppGroupRec *group = appGroupList; group != nullptr && found == nullptr;
         group = group->next) {
        for (int i = 0; i < group->memberCount; ++i) {
            if (owner != nullptr && group->members[i] == owner) {
                found = group;
                break;
            }
        }
    }
    if (found == nullptr) {
        return BadMatch;
    }
    wire::appgroup::QueryReply reply;
    reply.app_group = found->id;
    SendReply(client, reply);
    return client->noClientException;
}

int ProcXagCreateAssoc(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    if (RequestFields<wire::appgroup::CreateAssocRequest>(client).window_type !=
        XagWindowTypeWin32) {
        return BadMatch;
    }
    if (!ClientIsLocal(client)) {
        return BadAccess;
    }
    return client->noClientException;
}

int ProcXagDestroyAssoc(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    return client->noClientException;
}

int ProcAppGroupDispatch(ClientPtr client) {
    static constexpr auto kHandlers = MinorTable<X_XagDestroyAssoc + 1>({
        {X_XagQueryVersion, ProcXagQueryVersion},
        {X_XagCreate, ProcXagCreate},
        {X_XagDestroy, ProcXagDestroy},
        {X_XagGetAttr, ProcXagGetAttr},
        {X_XagQuery, ProcXagQuery},
        {X_XagCreateAssoc, ProcXagCreateAssoc},
        {X_XagDestroyAssoc, ProcXagDestroyAssoc},
    });
    return DispatchMinor(client, kHandlers);
}

int ProcAppGroupDispatchSwapped(ClientPtr client) {
    switch (RequestMinorOpcode(client)) {
    case X_XagCreate:
        // The group, the mask and the values: 32-bit words after the header.
        return SwapAndRun<wire::appgroup::CreateRequest>(client, LengthTest::AtLeast,
                                                         SwapUnits::Longs);
    case X_XagDestroy:
    case X_XagGetAttr:
    case X_XagQuery:
        // Each names one resource, a 32-bit id after the header.
        return SwapAndRun<wire::appgroup::QueryRequest>(client, LengthTest::Exactly);
    case X_XagCreateAssoc:
        return SwapAndRun<wire::appgroup::CreateAssocRequest>(client, LengthTest::Exactly);
    default:
        return SProcSimpleReq(client);
    }
}

void AppGroupReset(ExtensionEntry *) {
    (void)DeleteCallback(&ClientStateCallback, AppGroupClientStateChange, nullptr);
    callbackRegistrations = 0;
    while (appGroupList != nullptr) {
        (void)AppGroupFree(appGroupList, appGroupList->id);
    }
}

} // namespace

void AppGroupExtensionInit() {
    RegisterAdmitClient(AppGroupAdmitClient);
    ExtensionEntry *extension =
        AddExtensions("XC-APPGROUP", 0, 1, ProcAppGroupDispatch, ProcAppGroupDispatchSwapped,
                      AppGroupReset, StandardMinorOpcode);
    if (extension == nullptr) {
        return;
    }
    errorBase = extension->firstError;
    RT_APPGROUP = CreateNewResourceType(AppGroupFree);
}

void AppGroupConnectionInfo(ClientPtr client, xConnSetupPrefix **prefix, std::uint8_t **block,
                            int *numScreens) {
    AppGroupRec *group = client->appgroup;
    if (group != nullptr && group->connSetup != nullptr) {
        *prefix = &group->connSetupPrefix;
        *block = group->connSetup;
        *numScreens = 1;
    }
}

std::uint32_t AppGroupRootVisual(ClientPtr client) {
    return client->appgroup != nullptr ? client->appgroup->rootVisual : 0;
}

XID AppGroupDefaultColormap(ClientPtr client) {
    return client->appgroup != nullptr ? client->appgroup->defaultColormap : 0;
}

ClientPtr AppGroupLeader(ClientPtr client) {
    return client->appgroup != nullptr ? client->appgroup->leader : nullptr;
}

bool AppGroupControlsParent(ClientPtr client, WindowRecord *parent) {
    AppGroupRec *group = client->appgroup;
    if (group == nullptr) {
        return false;
    }
    return (group->singleScreen && parent->drawable.id == group->defaultRoot) ||
           parent->parent == nullptr;
}

XID AppGroupId(ClientPtr client) {
    return client->appgroup != nullptr ? client->appgroup->id : 0;
}

void AppGroupScreenAttributes(ClientPtr client, std::uint32_t *defaultRoot,
                              std::uint32_t *rootVisual, std::uint32_t *defaultColormap,
                              std::uint32_t *blackPixel, std::uint32_t *whitePixel) {
    AppGroupRec *group = client->appgroup;
    *defaultRoot = group->defaultRoot;
    *rootVisual = group->rootVisual;
    *defaultColormap = group->defaultColormap;
    *blackPixel = group->blackPixel;
    *whitePixel = group->whitePixel;
}

void AppGroupAdmitClient(ClientPtr client) {
    if (appGroupList == nullptr) {
        return;
    }
    NewClientInfoRec info{client, nullptr, nullptr};
    AppGroupClientStateChange(nullptr, nullptr, &info);
}
