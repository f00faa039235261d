// The resource database: every object a client creates, by resource id and resource type.
//
// A resource id is 32 bits: bits 0-21 the id within the client (RESOURCE_ID_MASK), bits
// 22-28 the client index (CLIENT_ID), bit 29 (SERVER_BIT) set on ids the server invents for
// a client other than serverClient, bit 30 set (with bit 29) only on ids invented after a
// client's invented-id space ran out, bit 31 always clear in ids a client chooses.
//
// A resource type is a type number in its low bits and class bits above it. Several entries
// may share an id with different types (extensions attach objects to window ids).
//
// One thread; delete functions may re-enter the database (look up or free other resources).
#pragma once

#include <cstdint>

#include "core/client.h"
#include "os/windows_names.h" // RT_FONT and RT_CURSOR are ours

using ResourceType = std::uint32_t;

// Frees one object when its resource goes: called with (value, id). Returns 0 (Success); the
// result is not used by the database.
using ResourceDeleteProc = int (*)(void *value, XID id);
// Visitor of FindClientResourcesByType: (value, id, data).
using ResourceVisitProc = void (*)(void *value, XID id, void *data);

constexpr XID SERVER_BIT = 0x20000000;     // ids the server invents for a client
constexpr XID SERVER_RESERVE = 0x40000000; // with SERVER_BIT: after the invented ids ran out
constexpr XID CLIENT_BITS = 0xFFC00000;    // what LegalNewID compares with the id base

// Class bits of resource types.
constexpr ResourceType RC_CACHED = 0x80000000;      // may sit in a client's drawable or GC cache
constexpr ResourceType RC_DRAWABLE = 0x40000000;    // a window or pixmap
constexpr ResourceType RC_NEVERRETAIN = 0x20000000; // freed even when the client's are retained
constexpr ResourceType RC_LASTPREDEF = RC_NEVERRETAIN;
constexpr ResourceType RC_ANY = 0xFFFFFFFF; // LookupIDByClass: any entry

// The predefined types, installed with serverClient's table at every generation.
constexpr ResourceType RT_NONE = 0;
constexpr ResourceType RT_WINDOW = 1 | RC_CACHED | RC_DRAWABLE; // DeleteWindow
constexpr ResourceType RT_PIXMAP = 2 | RC_CACHED | RC_DRAWABLE; // DestroyPixmapResource
constexpr ResourceType RT_GC = 3 | RC_CACHED;                   // FreeGC
constexpr ResourceType RT_FONT = 4;                             // CloseFont
constexpr ResourceType RT_CURSOR = 5;                           // FreeCursor
constexpr ResourceType RT_COLORMAP = 6;                         // FreeColormap
constexpr ResourceType RT_CMAPENTRY = 7;                        // DeleteColormapEntryResource
constexpr ResourceType RT_OTHERCLIENT = 8 | RC_NEVERRETAIN;     // DeleteOtherClientEntry
constexpr ResourceType RT_PASSIVEGRAB = 9 | RC_NEVERRETAIN;     // FreePassiveGrab
constexpr ResourceType RT_LASTPREDEF = 9;

// The type and class boundaries, reset with serverClient's table at every generation: the
// last type number handed out (9), the last class bit handed out (RC_LASTPREDEF) and the mask
// of type numbers (that bit minus 1). The delete-function table is indexed by type & TypeMask.
extern ResourceType lastResourceType;
extern ResourceType lastResourceClass;
extern ResourceType TypeMask;

// Builds the client's empty table (64 buckets) and its invented-id range. For serverClient it
// first rebuilds the type globals and the delete-function table with the predefined types.
// False when an allocation fails.
[[nodiscard]] bool InitClientResources(ClientPtr client);

// A new type number whose resources are freed through deleteFunction, or 0 when the numbers
// would reach the class bits or the table cannot grow. Valid for the current generation.
[[nodiscard]] ResourceType CreateNewResourceType(ResourceDeleteProc deleteFunction);
// A new class bit (below the last one), or 0 when it would collide with the type numbers.
[[nodiscard]] ResourceType CreateNewResourceClass();

// The next server-invented id in the client's space. When the space is exhausted: fatal for
// serverClient; any other client is marked for closing and gets ids of a reserve range.
[[nodiscard]] XID FakeClientID(int clientIndex);

// Enters (id, type, value). The client slot of the id must have a table (fatal otherwise).
// When no entry can be allocated the type's delete function is called on (value, id) and the
// result is false: the caller must not touch the object again.
[[nodiscard]] bool AddResource(XID id, ResourceType type, void *value);

// Removes every entry with the id, running each delete function except for entries of type
// skipDeleteType (RT_NONE: run them all). The id must have an entry (fatal otherwise).
void FreeResource(XID id, ResourceType skipDeleteType);
// Removes the first entry with the id and exactly that type; its delete function runs unless
// skipFree. Nothing happens when there is none.
void FreeResourceByType(XID id, ResourceType type, bool skipFree);
// Replaces the value of the entry with the id and type; false when there is none.
[[nodiscard]] bool ChangeResourceValue(XID id, ResourceType type, void *value);

// Calls function(value, id, data) for every entry of the type (RT_NONE: every entry) of the
// client (null: serverClient). The function may free resources.
void FindClientResourcesByType(ClientPtr client, ResourceType type, ResourceVisitProc function,
                               void *data);

// Frees the client's entries of never-retain types (null: nothing).
void FreeClientNeverRetainResources(ClientPtr client);
// Restores the client's save set, frees all its entries and its table (null: nothing). The
// slot has no table afterwards.
void FreeClientResources(ClientPtr client);
// FreeClientResources for every slot with a table, highest first.
void FreeAllResources();

// Whether the client may create a resource with this id: in its own range with bits 29-31
// clear, and not in use.
[[nodiscard]] bool LegalNewID(XID id, ClientPtr client);

// The value of the entry with the id and exactly that type, or null (also for a client slot
// without a table).
[[nodiscard]] void *LookupIDByType(XID id, ResourceType type);
// The value of the first entry with the id whose type shares a bit with classMask (RC_ANY:
// any entry), or null.
[[nodiscard]] void *LookupIDByClass(XID id, ResourceType classMask);

// A run [first, last] of ids of the client that no resource uses; both 0 when there is none.
// With serverRange, the run lies in the server-invented part of the space.
void GetXIDRange(int clientIndex, bool serverRange, XID *first, XID *last);
// Stores up to count unused ids of the client, lowest first; returns the number stored.
[[nodiscard]] unsigned int GetXIDList(ClientPtr client, unsigned int count, XID *ids);

struct GCRecord;
// Releases the device-layer objects of every GC but keptGC (which may be null); the GCs stay
// usable and rebuild them at their next validation.
void ReleaseOtherGCs(GCRecord *keptGC);
// The device layer's release of the objects one GC holds (the GC stays), which it registers at
// start-up; the default releases nothing.
extern void (*ReleaseDeviceGCHook)(GCRecord *gc);

// The delete functions of the predefined types, each defined by the module that owns the
// object with exactly this signature; until that module is linked in, a resource of the type
// is released without further action.
int DeleteWindow(void *value, XID id);
int DestroyPixmapResource(void *value, XID id);
int FreeGC(void *value, XID id);
int CloseFont(void *value, XID id);
int FreeCursor(void *value, XID id);
int FreeColormap(void *value, XID id);
int DeleteColormapEntryResource(void *value, XID id);
int DeleteOtherClientEntry(void *value, XID id);
int FreePassiveGrab(void *value, XID id);
