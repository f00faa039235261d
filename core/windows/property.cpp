#include "core/windows/property.h"

#include <algorithm>
#include <cstdlib>

#include "core/events/events.h"
#include "core/lbx_hooks.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/time.h"
#include "core/windows/clipboard_hooks.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/access.h"
#include "os/alloc.h"
#include "wire/xproto.h"

void SendPropertyEvent(WindowRecord *window, Atom name, std::uint8_t state) {
    ProtocolEvent event{};
    event.u.type = PropertyNotify;
    event.property.window = window->drawable.id;
    event.property.atom = name;
    event.property.time = ServerCurrentTime.milliseconds;
    event.property.state = state;
    DeliverEvents(window, &event, 1, nullptr);
}

namespace {

void FreeProperty(PropertyRec *property) {
    if (property->tagId != 0) {
        lbxCoreHooks.discardTag(property->tagId);
    }
    ServerFree(property->data);
    ServerFree(property);
}

} // namespace

PropertyRec *FindWindowProperty(Atom propertyName, WindowRecord *window) {
    if (window->optional == nullptr) {
        return nullptr;
    }
    for (PropertyRec *property = window->optional->userProps; property != nullptr;
         property = property->next) {
        if (property->propertyName == propertyName) {
            return property;
        }
    }
    return nullptr;
}

int ChangeWindowProperty(WindowRecord *window, Atom property, Atom type, int format, int mode,
                         std::uint32_t count, const void *data, bool sendEvent) {
    return LbxStoreWindowProperty(nullptr, window, property, type, format, mode, count, true, data,
                                  sendEvent, nullptr);
}

namespace {

void NoPropertyDeletedHook(WindowRecord *, Atom) {
}

} // namespace

void (*PropertyDeletedHook)(WindowRecord *window, Atom propertyName) = NoPropertyDeletedHook;

void RemoveWindowProperty(WindowRecord *window, PropertyRec *property) {
    PropertyRec **link = &window->optional->userProps;
    while (*link != property) {
        link = &(*link)->next;
    }
    *link = property->next;
    const Atom name = property->propertyName;
    FreeProperty(property);
    if (window->optional->userProps == nullptr) {
        FreeWindowOptionalIfDefault(window);
    }
    PropertyDeletedHook(window, name);
}

int DeleteProperty(WindowRecord *window, Atom propertyName) {
    PropertyRec *property = FindWindowProperty(propertyName, window);
    if (property == nullptr) {
        return Success;
    }
    PropertyRec **link = &window->optional->userProps;
    while (*link != property) {
        link = &(*link)->next;
    }
    *link = property->next;
    if (window->optional->userProps == nullptr) {
        FreeWindowOptionalIfDefault(window);
    }
    if (property->tagId != 0) {
        lbxCoreHooks.discardTag(property->tagId);
        property->tagId = 0;
    }
    SendPropertyEvent(window, propertyName, PropertyDelete);
    FreeProperty(property);
    PropertyDeletedHook(window, propertyName);
    return Success;
}

void DeleteAllWindowProperties(WindowRecord *window) {
    if (window->optional == nullptr) {
        return;
    }
    PropertyRec *property = window->optional->userProps;
    window->optional->userProps = nullptr;
    while (property != nullptr) {
        PropertyRec *next = property->next;
        if (property->tagId != 0) {
            lbxCoreHooks.discardTag(property->tagId);
            property->tagId = 0;
        }
        SendPropertyEvent(window, property->propertyName, PropertyDelete);
        FreeProperty(property);
        property = next;
    }
}

int ProcChangeProperty(ClientPtr client) {
    const auto request = RequestFields<wire::xproto::ChangePropertyRequest>(client);
    const int result = DoChangeProperty(client);
    // Only a local client that really changed the property may become the local data
    // bridge's partner: the bridge drives a helper library on this machine.
    if (result == Success && ClientIsLocal(client)) {
        NoteLocalBridgeClient(client->index, request.property);
    }
    return result;
}

int DoChangeProperty(ClientPtr client) {
    if (RequestLength(client) <= 5) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::ChangePropertyRequest>(client);
    UpdateCurrentTime();
    const int mode = request.mode;
    const XID windowId = request.window;
    const Atom property = request.property;
    const Atom type = request.type;
    const int format = request.format;
    const std::uint32_t count = request.data_len;
    if (mode != PropModeReplace && mode != PropModePrepend && mode != PropModeAppend) {
        client->errorValue = static_cast<XID>(mode);
        return BadValue;
    }
    if (format != 8 && format != 16 && format != 32) {
        client->errorValue = static_cast<XID>(format);
        return BadValue;
    }
    if (count > 0x3FFFFFF9u ||
        RequestLength(client) != (24 + PropertyBytes(count, format) + 3) / 4) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(windowId, client);
    if (window == nullptr) {
        return BadWindow;
    }
    for (Atom atom : {property, type}) {
        if (!ValidAtom(atom)) {
            client->errorValue = atom;
            return BadAtom;
        }
    }
    const int result = LbxStoreWindowProperty(
        client, window, property, type, format, mode, count, true,
        RequestData<wire::xproto::ChangePropertyRequest>(client), true, nullptr);
    return result != Success ? result : client->noClientException;
}

int ProcDeleteProperty(ClientPtr client) {
    return OnFixedRequest<wire::xproto::DeletePropertyRequest>(
        client, [client](const auto &request) -> int {
            UpdateCurrentTime();
            WindowRecord *window = LookupWindow(request.window, client);
            if (window == nullptr) {
                return BadWindow;
            }
            const Atom property = request.property;
            if (!ValidAtom(property)) {
                client->errorValue = property;
                return BadAtom;
            }
            DeleteProperty(window, property);
            return client->noClientException != 0 ? client->noClientException : Success;
        });
}

int ProcGetProperty(ClientPtr client) {
    return OnFixedRequest<wire::xproto::GetPropertyRequest>(
        client, [client](const auto &request) -> int {
            const std::uint8_t deleteFlag = request.delete_;
            const XID windowId = request.window;
            const Atom name = request.property;
            const Atom type = request.type;
            const std::uint32_t longOffset = request.long_offset;
            const std::uint32_t longLength = request.long_length;
            if (deleteFlag != 0) {
                UpdateCurrentTime();
            }
            WindowRecord *window = LookupWindow(windowId, client);
            if (window == nullptr) {
                return BadWindow;
            }
            if (!ValidAtom(name)) {
                client->errorValue = name;
                return BadAtom;
            }
            if (deleteFlag > 1) {
                client->errorValue = deleteFlag;
                return BadValue;
            }
            if (type != 0 && !ValidAtom(type)) {
                client->errorValue = type;
                return BadAtom;
            }

            wire::xproto::GetPropertyReply reply;
            PropertyRec *property = FindWindowProperty(name, window);
            if (property == nullptr) {
                StartReply(reply, client, 0);
                WriteReplyToClient(client, sizeof reply, &reply);
                return client->noClientException;
            }
            const std::uint64_t bytes = PropertyBytes(property->size, property->format);
            if (type != 0 && type != property->type) {
                StartReply(reply, client, 0);
                reply.format = static_cast<std::uint8_t>(property->format);
                reply.type = property->type;
                reply.bytes_after = static_cast<std::uint32_t>(bytes);
                WriteReplyToClient(client, sizeof reply, &reply);
                return client->noClientException;
            }
            if (property->tagId != 0 && property->ownerProxy != 0) {
                lbxCoreHooks.waitForPropertyData(client, property);
                return client->noClientException;
            }
            const std::uint64_t offset = static_cast<std::uint64_t>(longOffset) * 4;
            if (offset > bytes) {
                client->errorValue = longOffset;
                return BadValue;
            }
            const std::uint64_t length =
                std::min(bytes - offset, static_cast<std::uint64_t>(longLength) * 4);
            const std::uint64_t bytesAfter = bytes - offset - length;
            const bool consume = deleteFlag != 0 && bytesAfter == 0;

            if (consume) {
                SendPropertyEvent(window, name, PropertyDelete);
            }
            StartReply(reply, client, static_cast<std::uint32_t>((length + 3) / 4));
            reply.format = static_cast<std::uint8_t>(property->format);
            reply.type = property->type;
            reply.bytes_after = static_cast<std::uint32_t>(bytesAfter);
            reply.value_len = static_cast<std::uint32_t>(length / (property->format / 8));
            WriteReplyToClient(client, sizeof reply, &reply);
            if (length != 0) {
                const auto *data = static_cast<const std::uint8_t *>(property->data) + offset;
                ReplySwapProc swapper = property->format == 32   ? CopySwap32Write
                                        : property->format == 16 ? CopySwap16Write
                                                                 : nullptr;
                WriteReplyData(client, static_cast<int>(length), data, swapper);
            }
            if (consume) {
                RemoveWindowProperty(window, property);
            }
            return client->noClientException;
        });
}

int ProcListProperties(ClientPtr client) {
    return OnOneWindow<wire::xproto::ListPropertiesRequest>(
        client, [client](WindowRecord *window, const auto &) -> int {
            int count = 0;
            for (PropertyRec *property = window->optional != nullptr ? window->optional->userProps
                                                                     : nullptr;
                 property != nullptr; property = property->next) {
                ++count;
            }
            Atom *names = nullptr;
            if (count != 0) {
                names = static_cast<Atom *>(ServerAlloc(static_cast<long>(sizeof(Atom)) * count));
                if (names == nullptr) {
                    return BadAlloc;
                }
                int i = 0;
                for (PropertyRec *property = window->optional->userProps; property != nullptr;
                     property = property->next) {
                    names[i++] = property->propertyName;
                }
            }
            wire::xproto::ListPropertiesReply reply;
            StartReply(reply, client, static_cast<std::uint32_t>(count));
            reply.atoms_len = static_cast<std::uint16_t>(count);
            WriteReplyToClient(client, sizeof reply, &reply);
            if (count != 0) {
                WriteReplyData(client, count * 4, names, Swap32Write);
                ServerFree(names);
            }
            return client->noClientException;
        });
}

int ProcRotateProperties(ClientPtr client) {
    if (RequestLength(client) <= 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::RotatePropertiesRequest>(client);
    const int count = request.atoms_len;
    if (RequestLength(client) != 3u + static_cast<std::uint32_t>(count)) {
        return BadLength;
    }
    UpdateCurrentTime();
    WindowRecord *window = LookupWindow(request.window, client);
    if (window == nullptr) {
        return BadWindow;
    }
    if (count == 0) {
        return Success;
    }
    int delta = request.delta;
    const long blockSize = static_cast<long>(sizeof(PropertyRec *) + 2 * sizeof(Atom)) * count;
    auto *block = static_cast<std::uint8_t *>(ServerAlloc(blockSize));
    if (block == nullptr) {
        return BadAlloc;
    }
    auto **properties = reinterpret_cast<PropertyRec **>(block);
    auto *atoms = reinterpret_cast<Atom *>(block + sizeof(PropertyRec *) * count);
    auto *sorted = atoms + count;
    for (int i = 0; i < count; ++i) {
        atoms[i] = RequestListItem<wire::xproto::RotatePropertiesRequest, Atom>(
            client, static_cast<std::size_t>(i));
    }
    // An atom that appears again later in the list is an error at its first appearance;
    // with the list sorted, that is the case for all but the last copy of each atom.
    std::copy(atoms, atoms + count, sorted);
    std::sort(sorted, sorted + count);
    auto seenLater = [&](int i) {
        auto range = std::equal_range(sorted, sorted + count, atoms[i]);
        if (range.second - range.first < 2) {
            return false;
        }
        for (int j = i + 1; j < count; ++j) {
            if (atoms[j] == atoms[i]) {
                return true;
            }
        }
        return false;
    };
    int result = Success;
    for (int i = 0; i < count && result == Success; ++i) {
        if (!ValidAtom(atoms[i])) {
            client->errorValue = atoms[i];
            result = BadAtom;
        } else if (seenLater(i)) {
            result = BadMatch;
        } else {
            properties[i] = FindWindowProperty(atoms[i], window);
            if (properties[i] == nullptr) {
                result = BadMatch;
            }
        }
    }
    if (result == Success && std::abs(delta) % count != 0) {
        while (delta < 0) {
            delta += count;
        }
        for (int i = 0; i < count; ++i) {
            SendPropertyEvent(window, properties[i]->propertyName, PropertyNewValue);
            properties[i]->propertyName = atoms[(i + delta) % count];
        }
    }
    ServerFree(block);
    return result;
}
