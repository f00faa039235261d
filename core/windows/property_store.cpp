// The server's one property store (LbxStoreWindowProperty); a proxy's part of it is reached
// through core/lbx_hooks.h.
#include "core/windows/property.h"

#include <cstring>

#include "core/assert.h"
#include "core/events/events.h"
#include "core/lbx_hooks.h"
#include "core/protocol/x_errors.h"
#include "core/time.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "os/log.h"

namespace {

void NoPropertyHook(WindowRecord *, PropertyRec *) {
}

// Whether [data, data + bytes) lies inside the property's own value (a server-side copy of a
// property onto itself); such data must be copied before the value's block is touched.
bool OverlapsValue(const PropertyRec *property, const void *data, std::uint64_t bytes) {
    if (property->data == nullptr || data == nullptr || bytes == 0) {
        return false;
    }
    auto begin = reinterpret_cast<std::uintptr_t>(property->data);
    auto end = begin + PropertyBytes(property->size, property->format);
    auto first = reinterpret_cast<std::uintptr_t>(data);
    return first < end && first + bytes > begin;
}

int CreateProperty(WindowRecord *window, Atom name, Atom type, int format, std::uint32_t count,
                   const void *data, PropertyRec **result) {
    const std::uint64_t bytes = PropertyBytes(count, format);
    if (bytes > MaxPropertyBytes) {
        return BadAlloc;
    }
    if (window->optional == nullptr && !MakeWindowOptional(window)) {
        return BadAlloc;
    }
    auto *property = static_cast<PropertyRec *>(ServerAllocZeroed(sizeof(PropertyRec)));
    if (property == nullptr) {
        return BadAlloc;
    }
    if (bytes != 0) {
        // A value a proxy holds is zero until its data comes.
        property->data = data != nullptr ? ServerAlloc(static_cast<long>(bytes))
                                         : ServerAllocZeroed(static_cast<long>(bytes));
        if (property->data == nullptr) {
            ServerFree(property);
            return BadAlloc;
        }
        if (data != nullptr) {
            std::memcpy(property->data, data, bytes);
        }
    }
    property->propertyName = name;
    property->type = type;
    property->format = static_cast<std::int16_t>(format);
    property->size = count;
    property->next = window->optional->userProps;
    window->optional->userProps = property;
    *result = property;
    return Success;
}

// Replace, prepend or append on an existing property whose checks passed.
int ChangeValue(PropertyRec *property, Atom type, int format, int mode, std::uint32_t count,
                const void *data) {
    const std::uint64_t oldBytes = PropertyBytes(property->size, property->format);
    const std::uint64_t newBytes = PropertyBytes(count, format);
    if (mode == PropModeReplace) {
        if (newBytes > MaxPropertyBytes) {
            return BadAlloc;
        }
        if (newBytes != oldBytes) {
            void *block = nullptr;
            if (newBytes != 0) {
                block = ServerAlloc(static_cast<long>(newBytes));
                if (block == nullptr) {
                    return BadAlloc;
                }
            }
            ServerFree(property->data);
            property->data = block;
        }
        if (newBytes != 0) {
            std::memcpy(property->data, data, newBytes);
        }
        property->ownerProxy = 0;
        property->size = count;
        property->type = type;
        property->format = static_cast<std::int16_t>(format);
        return Success;
    }
    if (count == 0) {
        return Success;
    }
    const std::uint64_t total = oldBytes + newBytes;
    if (total > MaxPropertyBytes) {
        return BadAlloc;
    }
    if (mode == PropModeAppend) {
        void *block = ServerRealloc(property->data, static_cast<long>(total));
        if (block == nullptr) {
            return BadAlloc;
        }
        std::memcpy(static_cast<std::uint8_t *>(block) + oldBytes, data, newBytes);
        property->data = block;
    } else {
        void *block = ServerAlloc(static_cast<long>(total));
        if (block == nullptr) {
            return BadAlloc;
        }
        std::memcpy(block, data, newBytes);
        if (oldBytes != 0) {
            std::memcpy(static_cast<std::uint8_t *>(block) + newBytes, property->data, oldBytes);
        }
        ServerFree(property->data);
        property->data = block;
    }
    property->size += count;
    return Success;
}

// A proxy's replace of an existing property: a zeroed block of the new size and a new tag
// held by the proxy; on failure the property keeps its value, held by the server.
int ReplaceWithProxyValue(PropertyRec *property, LbxProxy *proxy, Atom type, int format,
                          std::uint32_t count) {
    const std::uint64_t newBytes = PropertyBytes(count, format);
    void *block = nullptr;
    if (newBytes != 0) {
        block = ServerAllocZeroed(static_cast<long>(newBytes));
        if (block == nullptr) {
            property->ownerProxy = 0;
            return BadAlloc;
        }
    }
    if (!lbxCoreHooks.tagProxyValue(property, proxy, newBytes)) {
        ServerFree(block);
        property->ownerProxy = 0;
        return BadAlloc;
    }
    ServerFree(property->data);
    property->data = block;
    property->size = count;
    property->type = type;
    property->format = static_cast<std::int16_t>(format);
    return Success;
}

} // namespace

void (*PropertyChangedHook)(WindowRecord *window, PropertyRec *property) = NoPropertyHook;

int LbxStoreWindowProperty(ClientPtr client, WindowRecord *window, Atom name, Atom type, int format,
                           int mode, std::uint32_t count, bool haveData, const void *data,
                           bool sendEvent, std::uint32_t *tag) {
    TX_ASSERT(format == 8 || format == 16 || format == 32);
    TX_ASSERT(mode >= PropModeReplace && mode <= PropModeAppend);
    // A value held by a proxy comes from one of its clients, and only replaces: the request
    // brings no bytes to add.
    LbxProxy *proxy = haveData ? nullptr : lbxCoreHooks.proxyOf(client);
    TX_ASSERT(haveData || (proxy != nullptr && mode == PropModeReplace));
    if (!haveData) {
        data = nullptr;
    }

    PropertyRec *property = FindWindowProperty(name, window);
    if (property == nullptr) {
        int result = CreateProperty(window, name, type, format, count, data, &property);
        if (result != Success) {
            return result;
        }
        if (!haveData) {
            if (!lbxCoreHooks.tagProxyValue(property, proxy, PropertyBytes(count, format))) {
                window->optional->userProps = property->next;
                ServerFree(property->data);
                ServerFree(property);
                if (window->optional->userProps == nullptr) {
                    FreeWindowOptionalIfDefault(window);
                }
                return BadAlloc;
            }
        }
    } else {
        if (format != property->format && mode != PropModeReplace) {
            return BadMatch;
        }
        if (type == ATOM_COMPOUND_TEXT || property->type == ATOM_COMPOUND_TEXT) {
            mode = PropModeReplace;
        } else if (type != property->type && mode != PropModeReplace) {
            return BadMatch;
        }
        if (property->ownerProxy != 0 && property->tagId != 0 && mode != PropModeReplace) {
            if (client == nullptr) {
                // The server cannot wait for a proxy's value.
                LogPrintf("LBX: a server change of a property held by a proxy is refused\n");
                return BadAccess;
            }
            lbxCoreHooks.waitForPropertyData(client, property);
            return client->noClientException;
        }
        // A server-side copy of the property onto itself must survive the block's change.
        const std::uint64_t newBytes = PropertyBytes(count, format);
        void *copy = nullptr;
        if (OverlapsValue(property, data, newBytes)) {
            copy = ServerAlloc(static_cast<long>(newBytes));
            if (copy == nullptr) {
                return BadAlloc;
            }
            std::memcpy(copy, data, newBytes);
            data = copy;
        }
        if (property->tagId != 0) {
            lbxCoreHooks.discardTag(property->tagId);
            property->tagId = 0;
        }
        int result = haveData ? ChangeValue(property, type, format, mode, count, data)
                              : ReplaceWithProxyValue(property, proxy, type, format, count);
        ServerFree(copy);
        if (result != Success) {
            return result;
        }
    }
    if (sendEvent) {
        SendPropertyEvent(window, name, PropertyNewValue);
    }
    if (tag != nullptr) {
        *tag = property->tagId;
    }
    PropertyChangedHook(window, property);
    return Success;
}
