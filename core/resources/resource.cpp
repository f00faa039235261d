#include "core/resources/resource.h"

#include <cstdint>

#include "core/assert.h"
#include "core/server_utils.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "os/log.h"

ResourceType lastResourceType = RT_LASTPREDEF;
ResourceType lastResourceClass = RC_LASTPREDEF;
ResourceType TypeMask = RC_LASTPREDEF - 1;

namespace {

void NoDeviceGC(GCRecord *) {
}

} // namespace

void (*ReleaseDeviceGCHook)(GCRecord *gc) = NoDeviceGC;

namespace {

struct ResourceRec {
    ResourceRec *next; // bucket chain, newest first
    XID id;
    ResourceType type;
    void *value;
};

struct ClientResourceTable {
    ResourceRec **resources; // bucket array (chain heads)
    int elements;            // entries in the table
    int buckets;             // 64 .. 2048; 0: the slot has no table
    int hashSize;            // log2 of buckets
    XID fakeID;              // next invented id
    XID endFakeID;           // end of the invented-id range (exclusive)
    XID expectID;            // one past the highest client-chosen id added
};

constexpr int INITBUCKETS = 64;
constexpr int INITHASHSIZE = 6;
constexpr int MAXHASHSIZE = 11;

ClientResourceTable clientTable[MAXCLIENTS];

// Indexed by type & TypeMask; lastResourceType + 1 entries.
ResourceDeleteProc *DeleteFuncs = nullptr;

// A null slot or a type number past the table (a type of an earlier generation, say) has
// nothing to run: the entry is simply dropped.
void RunDelete(ResourceType type, void *value, XID id) {
    ResourceType number = type & TypeMask;
    if (DeleteFuncs == nullptr || number > lastResourceType || DeleteFuncs[number] == nullptr) {
        return;
    }
    DeleteFuncs[number](value, id);
}

int Hash(const ClientResourceTable &table, XID id) {
    XID i = id & RESOURCE_ID_MASK;
    switch (table.hashSize) {
    case 6:
        return static_cast<int>((i ^ (i >> 6) ^ (i >> 12)) & 0x3F);
    case 7:
        return static_cast<int>((i ^ (i >> 7) ^ (i >> 13)) & 0x7F);
    case 8:
        return static_cast<int>((i ^ (i >> 8) ^ (i >> 16)) & 0xFF);
    case 9:
        return static_cast<int>((i ^ (i >> 9)) & 0x1FF);
    case 10:
        return static_cast<int>((i ^ (i >> 10)) & 0x3FF);
    case 11:
        return static_cast<int>((i ^ (i >> 11)) & 0x7FF);
    default:
        TX_UNREACHABLE();
        return 0;
    }
}

// The table of the id's client slot, or null when the slot has none.
ClientResourceTable *TableOf(XID id) {
    ClientResourceTable &table = clientTable[CLIENT_ID(id)];
    return table.buckets != 0 ? &table : nullptr;
}

bool IdInUse(const ClientResourceTable &table, XID id) {
    for (ResourceRec *res = table.resources[Hash(table, id)]; res != nullptr; res = res->next) {
        if (res->id == id) {
            return true;
        }
    }
    return false;
}

// Doubles the buckets, keeping the relative order of the entries of each new chain. When an
// allocation fails the table stays as it is.
void RebuildTable(ClientResourceTable &table) {
    int buckets = table.buckets * 2;
    auto size = static_cast<long>(sizeof(ResourceRec *)) * buckets;
    auto **resources = static_cast<ResourceRec **>(ServerAlloc(size));
    auto **tails = static_cast<ResourceRec ***>(ServerAlloc(size));
    if (resources == nullptr || tails == nullptr) {
        ServerFree(resources);
        ServerFree(tails);
        return;
    }
    for (int i = 0; i < buckets; ++i) {
        resources[i] = nullptr;
        tails[i] = &resources[i];
    }
    ClientResourceTable grown = table;
    grown.resources = resources;
    grown.buckets = buckets;
    grown.hashSize = table.hashSize + 1;
    for (int j = 0; j < table.buckets; ++j) {
        ResourceRec *next;
        for (ResourceRec *res = table.resources[j]; res != nullptr; res = next) {
            next = res->next;
            res->next = nullptr;
            int k = Hash(grown, res->id);
            *tails[k] = res;
            tails[k] = &res->next;
        }
    }
    ServerFree(tails);
    ServerFree(table.resources);
    table = grown;
}

// When the owner of the id still caches it as its last drawable, that cache is reset.
void ResetOwnerDrawableCache(XID id) {
    ClientPtr owner = clients[CLIENT_ID(id)];
    if (owner != nullptr && owner->lastDrawableID == id) {
        FlushClientCaches(id);
    }
}

// Unused id in [first, last] of the table: the remembered one when it still lies inside, else
// the lowest free one; -1 when there is none.
std::int64_t AvailableID(const ClientResourceTable &table, std::int64_t first, std::int64_t last,
                         std::int64_t goodID) {
    if (goodID >= first && goodID <= last) {
        return goodID;
    }
    for (std::int64_t id = first; id <= last; ++id) {
        if (!IdInUse(table, static_cast<XID>(id))) {
            return id;
        }
    }
    return -1;
}

// Runs the delete function of an unlinked entry and frees it.
void DisposeEntry(ResourceRec *res) {
    if (res->type & RC_CACHED) {
        FlushClientCaches(res->id);
    }
    RunDelete(res->type, res->value, res->id);
    ServerFree(res);
}

// Frees every entry of a table and the table itself.
void FreeTable(ClientResourceTable &table) {
    for (int j = 0; j < table.buckets; ++j) {
        // The head is unlinked before its delete function runs, which may look up (or free)
        // other resources of the same client; the array is read again each round because a
        // delete function may even add one and so rebuild the table.
        while (table.resources[j] != nullptr) {
            ResourceRec *res = table.resources[j];
            table.resources[j] = res->next;
            --table.elements;
            DisposeEntry(res);
        }
    }
    ServerFree(table.resources);
    table.resources = nullptr;
    table.buckets = 0;
    table.elements = 0;
}

} // namespace

bool InitClientResources(ClientPtr client) {
    TX_ASSERT(client != nullptr && client->index >= 0 && client->index < MAXCLIENTS);
    if (client->index == 0) {
        auto *funcs = static_cast<ResourceDeleteProc *>(
            ServerAlloc(static_cast<long>(sizeof(ResourceDeleteProc)) * (RT_LASTPREDEF + 1)));
        if (funcs == nullptr) {
            return false;
        }
        lastResourceType = RT_LASTPREDEF;
        lastResourceClass = RC_LASTPREDEF;
        TypeMask = RC_LASTPREDEF - 1;
        funcs[RT_NONE & TypeMask] = NoopProc;
        funcs[RT_WINDOW & TypeMask] = DeleteWindow;
        funcs[RT_PIXMAP & TypeMask] = DestroyPixmapResource;
        funcs[RT_GC & TypeMask] = FreeGC;
        funcs[RT_FONT & TypeMask] = CloseFont;
        funcs[RT_CURSOR & TypeMask] = FreeCursor;
        funcs[RT_COLORMAP & TypeMask] = FreeColormap;
        funcs[RT_CMAPENTRY & TypeMask] = DeleteColormapEntryResource;
        funcs[RT_OTHERCLIENT & TypeMask] = DeleteOtherClientEntry;
        funcs[RT_PASSIVEGRAB & TypeMask] = FreePassiveGrab;
        ServerFree(DeleteFuncs);
        DeleteFuncs = funcs;
    }
    ClientResourceTable &table = clientTable[client->index];
    TX_ASSERT(table.buckets == 0);
    table.resources = static_cast<ResourceRec **>(
        ServerAlloc(static_cast<long>(sizeof(ResourceRec *)) * INITBUCKETS));
    if (table.resources == nullptr) {
        return false;
    }
    for (int i = 0; i < INITBUCKETS; ++i) {
        table.resources[i] = nullptr;
    }
    table.elements = 0;
    table.buckets = INITBUCKETS;
    table.hashSize = INITHASHSIZE;
    table.fakeID = client->clientAsMask | (client->index != 0 ? SERVER_BIT : 32);
    table.endFakeID = (table.fakeID | RESOURCE_ID_MASK) + 1;
    table.expectID = client->clientAsMask;
    return true;
}

ResourceType CreateNewResourceType(ResourceDeleteProc deleteFunction) {
    ResourceType next = lastResourceType + 1;
    if (next & lastResourceClass) {
        return 0;
    }
    auto *funcs = static_cast<ResourceDeleteProc *>(
        ServerRealloc(DeleteFuncs, static_cast<long>(sizeof(ResourceDeleteProc)) * (next + 1)));
    if (funcs == nullptr) {
        return 0;
    }
    DeleteFuncs = funcs;
    DeleteFuncs[next] = deleteFunction;
    lastResourceType = next;
    return next;
}

ResourceType CreateNewResourceClass() {
    ResourceType next = lastResourceClass >> 1;
    if (next & lastResourceType) {
        return 0;
    }
    lastResourceClass = next;
    TypeMask = next - 1;
    return next;
}

XID FakeClientID(int clientIndex) {
    TX_ASSERT(clientIndex >= 0 && clientIndex < MAXCLIENTS);
    ClientResourceTable &table = clientTable[clientIndex];
    XID id = table.fakeID++;
    if (id != table.endFakeID) {
        return id;
    }
    XID first;
    XID last;
    GetXIDRange(clientIndex, true, &first, &last);
    if (first != 0 || last != 0) {
        table.fakeID = first + 1;
        table.endFakeID = last + 1;
        return first;
    }
    if (clientIndex == 0) {
        ReportFatalServerError("FakeClientID: server internal ids exhausted\n");
    }
    if (clients[clientIndex] != nullptr) {
        MarkClientException(clients[clientIndex]);
    }
    // Bits 29 and 30 together: no id a client chooses or the server invented can collide.
    id = (static_cast<XID>(clientIndex) << CLIENTOFFSET) | SERVER_BIT | SERVER_RESERVE;
    table.fakeID = id + 1;
    table.endFakeID = (id | RESOURCE_ID_MASK) + 1;
    return id;
}

bool AddResource(XID id, ResourceType type, void *value) {
    int cid = CLIENT_ID(id);
    ClientResourceTable &table = clientTable[cid];
    if (table.buckets == 0) {
        LogPrintf("AddResource(%x, %x, %lx), client=%d \n", id, type,
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(value)), cid);
        ReportFatalServerError("client not in use\n");
    }
    if (table.elements >= 4 * table.buckets && table.hashSize < MAXHASHSIZE) {
        RebuildTable(table);
    }
    auto *res = static_cast<ResourceRec *>(ServerAlloc(sizeof(ResourceRec)));
    if (res == nullptr) {
        // The object goes with its failed registration; the caller must not touch it again.
        RunDelete(type, value, id);
        return false;
    }
    ResourceRec **head = &table.resources[Hash(table, id)];
    res->next = *head;
    res->id = id;
    res->type = type;
    res->value = value;
    *head = res;
    ++table.elements;
    if (!(id & SERVER_BIT) && id >= table.expectID) {
        table.expectID = id + 1;
    }
    return true;
}

void FreeResource(XID id, ResourceType skipDeleteType) {
    bool found = false;
    if (ClientResourceTable *table = TableOf(id)) {
        int bucket = Hash(*table, id);
        ResourceRec **prev = &table->resources[bucket];
        while (ResourceRec *res = *prev) {
            if (res->id != id) {
                prev = &res->next;
                continue;
            }
            found = true;
            *prev = res->next;
            int elements = --table->elements;
            if (res->type & RC_CACHED) {
                FlushClientCaches(id);
            }
            if (res->type != skipDeleteType) {
                RunDelete(res->type, res->value, id);
            }
            ServerFree(res);
            if (table->buckets == 0) {
                break; // a delete function freed the whole client
            }
            if (table->elements != elements) {
                // The delete function removed (or added) other resources: prev may be gone.
                bucket = Hash(*table, id);
                prev = &table->resources[bucket];
            }
        }
        ResetOwnerDrawableCache(id);
    }
    if (!found) {
        ReportFatalServerError("Freeing resource id=%X which isn't there", id);
    }
}

void FreeResourceByType(XID id, ResourceType type, bool skipFree) {
    ClientResourceTable *table = TableOf(id);
    if (table == nullptr) {
        return;
    }
    for (ResourceRec **prev = &table->resources[Hash(*table, id)]; *prev != nullptr;
         prev = &(*prev)->next) {
        ResourceRec *res = *prev;
        if (res->id == id && res->type == type) {
            *prev = res->next;
            --table->elements;
            if (type & RC_CACHED) {
                FlushClientCaches(id);
            }
            if (!skipFree) {
                RunDelete(type, res->value, id);
            }
            ServerFree(res);
            ResetOwnerDrawableCache(id);
            return;
        }
    }
}

bool ChangeResourceValue(XID id, ResourceType type, void *value) {
    ClientResourceTable *table = TableOf(id);
    if (table == nullptr) {
        return false;
    }
    for (ResourceRec *res = table->resources[Hash(*table, id)]; res != nullptr; res = res->next) {
        if (res->id == id && res->type == type) {
            if (type & RC_CACHED) {
                FlushClientCaches(id);
            }
            res->value = value;
            return true;
        }
    }
    return false;
}

void FindClientResourcesByType(ClientPtr client, ResourceType type, ResourceVisitProc function,
                               void *data) {
    if (client == nullptr) {
        client = serverClient;
    }
    if (client == nullptr) {
        return;
    }
    ClientResourceTable &table = clientTable[client->index];
    for (int i = 0; i < table.buckets; ++i) {
        ResourceRec *res = table.resources[i];
        while (res != nullptr) {
            ResourceRec *next = res->next;
            if (type == RT_NONE || res->type == type) {
                int elements = table.elements;
                function(res->value, res->id, data);
                if (table.buckets == 0) {
                    return;
                }
                if (table.elements != elements) {
                    // The visitor freed resources: only the bucket head is known to be valid.
                    next = i < table.buckets ? table.resources[i] : nullptr;
                }
            }
            res = next;
        }
    }
}

void FreeClientNeverRetainResources(ClientPtr client) {
    if (client == nullptr) {
        return;
    }
    ClientResourceTable &table = clientTable[client->index];
    for (int j = 0; j < table.buckets; ++j) {
        ResourceRec **prev = &table.resources[j];
        while (ResourceRec *res = *prev) {
            if (!(res->type & RC_NEVERRETAIN)) {
                prev = &res->next;
                continue;
            }
            *prev = res->next;
            int elements = --table.elements;
            DisposeEntry(res);
            if (table.buckets == 0) {
                return;
            }
            if (table.elements != elements) {
                prev = &table.resources[j]; // other entries went with it: start the chain again
            }
        }
    }
}

void FreeClientResources(ClientPtr client) {
    if (client == nullptr) {
        return;
    }
    // Save-set windows are reparented and mapped while the client's windows still exist.
    RestoreSaveSetWindows(client);
    FreeTable(clientTable[client->index]);
}

void FreeAllResources() {
    for (int i = MAXCLIENTS - 1; i >= 0; --i) {
        if (clientTable[i].buckets == 0) {
            continue;
        }
        if (clients[i] != nullptr) {
            FreeClientResources(clients[i]);
        } else {
            FreeTable(clientTable[i]);
        }
    }
}

bool LegalNewID(XID id, ClientPtr client) {
    if ((id & CLIENT_BITS) != client->clientAsMask) {
        return false;
    }
    return id >= clientTable[client->index].expectID || LookupIDByClass(id, RC_ANY) == nullptr;
}

void *LookupIDByType(XID id, ResourceType type) {
    const ClientResourceTable *table = TableOf(id);
    if (table == nullptr) {
        return nullptr;
    }
    for (ResourceRec *res = table->resources[Hash(*table, id)]; res != nullptr; res = res->next) {
        if (res->id == id && res->type == type) {
            return res->value;
        }
    }
    return nullptr;
}

void *LookupIDByClass(XID id, ResourceType classMask) {
    const ClientResourceTable *table = TableOf(id);
    if (table == nullptr) {
        return nullptr;
    }
    for (ResourceRec *res = table->resources[Hash(*table, id)]; res != nullptr; res = res->next) {
        if (res->id == id && (res->type & classMask)) {
            return res->value;
        }
    }
    return nullptr;
}

void GetXIDRange(int clientIndex, bool serverRange, XID *first, XID *last) {
    TX_ASSERT(clientIndex >= 0 && clientIndex < MAXCLIENTS);
    const ClientResourceTable &table = clientTable[clientIndex];
    // Signed 64-bit bounds: narrowing past either end must not wrap.
    std::int64_t low = static_cast<std::int64_t>(clientIndex) << CLIENTOFFSET;
    if (serverRange) {
        low |= clientIndex != 0 ? SERVER_BIT : 32;
    }
    std::int64_t high = low | RESOURCE_ID_MASK;
    std::int64_t goodID = -1;
    for (int i = 0; i < table.buckets; ++i) {
        for (ResourceRec *res = table.resources[i]; res != nullptr; res = res->next) {
            std::int64_t r = res->id;
            if (r < low || r > high) {
                continue;
            }
            if (r - low >= high - r) {
                goodID = AvailableID(table, low, r - 1, goodID);
                if (goodID >= 0) {
                    high = r - 1;
                } else {
                    low = r + 1;
                }
            } else {
                goodID = AvailableID(table, r + 1, high, goodID);
                if (goodID >= 0) {
                    low = r + 1;
                } else {
                    high = r - 1;
                }
            }
        }
    }
    if (low > high) {
        *first = 0;
        *last = 0;
    } else {
        *first = static_cast<XID>(low);
        *last = static_cast<XID>(high);
    }
}

unsigned int GetXIDList(ClientPtr client, unsigned int count, XID *ids) {
    unsigned int found = 0;
    XID maxID = client->clientAsMask | RESOURCE_ID_MASK;
    for (XID id = client->clientAsMask; id <= maxID && found < count; ++id) {
        if (LookupIDByClass(id, RC_ANY) == nullptr) {
            ids[found++] = id;
        }
    }
    return found;
}

void ReleaseOtherGCs(GCRecord *keptGC) {
    for (int i = 0; i < MAXCLIENTS; ++i) {
        ClientPtr client = clients[i];
        const ClientResourceTable &table = clientTable[i];
        if (client == nullptr || table.buckets == 0) {
            continue;
        }
        // The next lookup of a GC by id goes to the table.
        client->lastGC = nullptr;
        client->lastGCID = 0;
        for (int j = 0; j < table.buckets; ++j) {
            for (ResourceRec *res = table.resources[j]; res != nullptr; res = res->next) {
                if (res->type == RT_GC && res->value != keptGC) {
                    ReleaseDeviceGCHook(static_cast<GCRecord *>(res->value));
                }
            }
        }
    }
}
