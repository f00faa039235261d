#include "extensions/appgroup.h"

#include <cstdint>
#include <cstring>

#include "core/callback.h"
#include "core/colormaps/colormap.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/connection_setup.h"
#include "core/protocol/extension.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "os/access.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"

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

void WriteReply(ClientPtr client, std::uint8_t *reply) {
    if (client->swapped) {
        SwapReplyHeader(reply);
    }
    (void)WriteClientOutput(client, 32, reply);
}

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
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard16(reply, 8, 1);
    PutCard16(reply, 10, 0);
    if (client->swapped) {
        SwapCard16At(reply, 8);
        SwapCard16At(reply, 10);
    }
    WriteReply(client, reply);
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
    if (RequestLength(client) < 3) {
        return BadLength;
    }
    XID id = RequestCard32(client, 4);
    std::uint32_t mask = RequestCard32(client, 8);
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

    std::uint32_t offset = 12;
    for (int bit = 0; bit < XagAttributeCount; ++bit) {
        if ((mask & (1u << bit)) == 0) {
            continue;
        }
        std::uint32_t value = RequestCard32(client, offset);
        offset += 4;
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
    XID id = RequestCard32(client, 4);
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
    AppGroupRec *group = LookupGroup(client, RequestCard32(client, 4));
    if (group == nullptr) {
        return errorBase;
    }
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard32(reply, 8, group->defaultRoot);
    PutCard32(reply, 12, group->rootVisual);
    PutCard32(reply, 16, group->defaultColormap);
    PutCard32(reply, 20, group->blackPixel);
    PutCard32(reply, 24, group->whitePixel);
    PutCard8(reply, 28, group->singleScreen ? 1 : 0);
    PutCard8(reply, 29, group->leader != nullptr ? 1 : 0);
    if (client->swapped) {
        for (std::uint32_t offset = 8; offset < 28; offset += 4) {
            SwapCard32At(reply, offset);
        }
    }
    WriteReply(client, reply);
    return client->noClientException;
}

int ProcXagQuery(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    ClientPtr owner = LookupClient(RequestCard32(client, 4), client);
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
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard32(reply, 8, found->id);
    if (client->swapped) {
        SwapCard32At(reply, 8);
    }
    WriteReply(client, reply);
    return client->noClientException;
}

int ProcXagCreateAssoc(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    if (RequestCard16(client, 8) != XagWindowTypeWin32) {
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
    switch (client->requestBuffer[1]) {
    case X_XagQueryVersion:
        return ProcXagQueryVersion(client);
    case X_XagCreate:
        return ProcXagCreate(client);
    case X_XagDestroy:
        return ProcXagDestroy(client);
    case X_XagGetAttr:
        return ProcXagGetAttr(client);
    case X_XagQuery:
        return ProcXagQuery(client);
    case X_XagCreateAssoc:
        return ProcXagCreateAssoc(client);
    case X_XagDestroyAssoc:
        return ProcXagDestroyAssoc(client);
    default:
        return BadRequest;
    }
}

int ProcAppGroupDispatchSwapped(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    SwapCard16At(request, 2);
    const std::uint32_t length = RequestLength(client);
    switch (request[1]) {
    case X_XagCreate:
        if (length < 3) {
            return BadLength;
        }
        for (std::uint64_t offset = 4; offset + 4 <= std::uint64_t{length} * 4; offset += 4) {
            SwapCard32At(request, static_cast<std::uint32_t>(offset));
        }
        break;
    case X_XagDestroy:
    case X_XagGetAttr:
    case X_XagQuery:
        if (length != 2) {
            return BadLength;
        }
        SwapCard32At(request, 4);
        break;
    case X_XagCreateAssoc:
        if (length != 3) {
            return BadLength;
        }
        SwapCard32At(request, 4);
        SwapCard16At(request, 8);
        SwapCard16At(request, 10);
        break;
    default:
        break;
    }
    return ProcAppGroupDispatch(client);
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
