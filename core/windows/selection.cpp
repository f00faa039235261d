#include "core/windows/selection.h"

#include <cstring>

#include <windows.h>

#include "core/events/events.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "core/resources/lookup.h"
#include "core/screen.h"
#include "core/windows/clipboard_hooks.h"
#include "core/windows/property.h"
#include "core/windows/window.h"
#include "os/alloc.h"
#include "wire/xproto.h"

SelectionRec *SelectionTable = nullptr;
int SelectionCount = 0;
bool BridgedSelectionChanged = false;
Atom PendingSelectionTarget = 0;

namespace {

Atom NamedAtom(const char *name, bool create) {
    Atom atom = MakeAtom(name, std::strlen(name), create);
    return atom == BAD_RESOURCE ? 0 : atom;
}

SelectionRec *FindSelection(Atom selection) {
    for (int i = 0; i < SelectionCount; ++i) {
        if (SelectionTable[i].selection == selection) {
            return &SelectionTable[i];
        }
    }
    return nullptr;
}

void ClearOwner(SelectionRec *rec) {
    rec->window = 0;
    rec->pWin = nullptr;
    rec->client = nullptr;
}

void SendSelectionNotify(ClientPtr client, std::uint32_t time, XID requestor, Atom selection,
                         Atom target, Atom property) {
    ProtocolEvent event{};
    event.u.type = SelectionNotify;
    event.selectionNotify.time = time;
    event.selectionNotify.requestor = requestor;
    event.selectionNotify.selection = selection;
    event.selectionNotify.target = target;
    event.selectionNotify.property = property;
    TryDeliverToClient(client, &event, 1, NoEventMask, 0, nullptr);
}

// Steps shared by clients and the server once the checks passed: the time rule, the
// SelectionClear to a previous owner that loses the selection, and the new owner.
int ChangeSelectionOwner(ClientPtr client, WindowRecord *window, XID windowId, Atom selection,
                         TimeStamp time) {
    SelectionRec *rec = FindSelection(selection);
    if (rec != nullptr) {
        if (CompareTimeStamps(time, rec->lastTimeChanged) == EARLIER) {
            return Success;
        }
        if (rec->client != nullptr && (windowId == 0 || rec->client != client)) {
            ProtocolEvent event{};
            event.u.type = SelectionClear;
            event.selectionClear.time = time.milliseconds;
            event.selectionClear.window = rec->window;
            event.selectionClear.atom = selection;
            TryDeliverToClient(rec->client, &event, 1, NoEventMask, 0, nullptr);
        }
    } else {
        auto *grown = static_cast<SelectionRec *>(ServerRealloc(
            SelectionTable, static_cast<long>(sizeof(SelectionRec)) * (SelectionCount + 1)));
        if (grown == nullptr) {
            return BadAlloc;
        }
        SelectionTable = grown;
        rec = &SelectionTable[SelectionCount++];
        rec->selection = selection;
    }
    rec->lastTimeChanged = time;
    rec->window = windowId;
    rec->pWin = window;
    rec->client = windowId != 0 ? client : nullptr;
    return Success;
}

WindowRecord *ScreenZeroRoot() {
    return RootWindowTable != nullptr ? RootWindowTable[0] : nullptr;
}

// Stores a converted value on the requestor; false when the store refused it.
bool StoreAnswer(WindowRecord *requestor, Atom property, Atom type, int format, std::uint32_t count,
                 const void *data) {
    return ChangeWindowProperty(requestor, property, type, format, PropModeReplace, count, data,
                                true) == Success;
}

// A text conversion result (a heap string or null) stored without its terminator.
bool StoreConvertedText(WindowRecord *requestor, Atom property, Atom type, char *text) {
    if (text == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(text);
    bool stored =
        length <= MaxPropertyBytes &&
        StoreAnswer(requestor, property, type, 8, static_cast<std::uint32_t>(length), text);
    ServerFree(text);
    return stored;
}

// The targets the server can convert its data of that type into.
int ServerTargets(const PropertyRec *data, Atom *targets) {
    int count = 0;
    targets[count++] = NamedAtom("TARGETS", true);
    targets[count++] = NamedAtom("TIMESTAMP", true);
    const bool kanji = KanjiDllLoaded() != nullptr;
    if (data->type == ATOM_STRING) {
        targets[count++] = ATOM_STRING;
        targets[count++] = NamedAtom("TEXT", true);
        if (kanji) {
            targets[count++] = ATOM_COMPOUND_TEXT;
        }
    } else if (data->type == ATOM_COMPOUND_TEXT) {
        targets[count++] = ATOM_COMPOUND_TEXT;
        if (kanji) {
            targets[count++] = NamedAtom("TEXT", true);
            targets[count++] = ATOM_STRING;
        }
    } else if (data->type == ATOM_PIXMAP || data->type == ATOM_BITMAP) {
        targets[count++] = data->type;
    }
    return count;
}

// Converts the server's data into the requested target on the requestor. False: refused.
bool ConvertServerData(WindowRecord *requestor, const SelectionRec *rec, Atom target,
                       Atom property) {
    WindowRecord *root = ScreenZeroRoot();
    PropertyRec *data = root != nullptr ? FindWindowProperty(rec->selection, root) : nullptr;
    const bool kanji = KanjiDllLoaded() != nullptr;
    if (target == NamedAtom("TEXT", false) && target != 0) {
        target = kanji ? ATOM_COMPOUND_TEXT : ATOM_STRING;
    }
    if (target == ATOM_STRING || target == ATOM_COMPOUND_TEXT || target == ATOM_PIXMAP ||
        target == ATOM_BITMAP) {
        if (data == nullptr || data->ownerProxy != 0) {
            return false;
        }
        const std::uint64_t bytes = PropertyBytes(data->size, data->format);
        if (data->type == ATOM_STRING && target == ATOM_COMPOUND_TEXT) {
            return StoreConvertedText(requestor, property, target,
                                      StringToCompoundText(static_cast<const char *>(data->data),
                                                           static_cast<int>(bytes)));
        }
        if (data->type == ATOM_COMPOUND_TEXT && target == ATOM_STRING) {
            return StoreConvertedText(requestor, property, target,
                                      CompoundTextToString(static_cast<const char *>(data->data),
                                                           static_cast<int>(bytes)));
        }
        // The data goes out as it is stored: only in the format the target is carried in,
        // so that its unit count describes exactly the bytes held.
        const int format = (target == ATOM_STRING || target == ATOM_COMPOUND_TEXT) ? 8 : 32;
        if (data->type != target || data->format != format) {
            return false;
        }
        return StoreAnswer(requestor, property, target, format, data->size, data->data);
    }
    if (target == NamedAtom("TIMESTAMP", false) && target != 0) {
        const std::uint32_t time = rec->lastTimeChanged.milliseconds;
        return StoreAnswer(requestor, property, ATOM_INTEGER, 32, 1, &time);
    }
    if (target == NamedAtom("TARGETS", false) && target != 0) {
        if (data == nullptr) {
            return false;
        }
        Atom targets[8];
        const int count = ServerTargets(data, targets);
        return StoreAnswer(requestor, property, ATOM_ATOM, 32, static_cast<std::uint32_t>(count),
                           targets);
    }
    return false;
}

} // namespace

void InitSelections() {
    ServerFree(SelectionTable);
    SelectionTable = nullptr;
    SelectionCount = 0;
}

int SetServerSelectionOwner(XID windowId, Atom selection) {
    UpdateCurrentTime();
    const TimeStamp time = ServerCurrentTime;
    WindowRecord *window = nullptr;
    if (windowId != 0) {
        window = LookupWindow(windowId, serverClient);
        if (window == nullptr) {
            return BadWindow;
        }
    }
    if (!ValidAtom(selection)) {
        serverClient->errorValue = selection;
        return BadAtom;
    }
    return ChangeSelectionOwner(serverClient, window, windowId, selection, time);
}

XID GetSelectionOwnerWindow(Atom selection) {
    SelectionRec *rec = FindSelection(selection);
    return rec != nullptr ? rec->window : 0;
}

void RequestSelectionTargets() {
    SelectionRec *rec = FindSelection(BridgedSelectionAtom);
    if (rec == nullptr || rec->window == 0 || rec->client == nullptr ||
        rec->client == serverClient) {
        return;
    }
    PendingSelectionTarget = NamedAtom("TARGETS", true);
    RequestSelectionConversion(BridgedSelectionAtom);
}

void RequestSelectionConversion(Atom selection) {
    SelectionRec *rec = FindSelection(selection);
    WindowRecord *root = ScreenZeroRoot();
    if (rec == nullptr || rec->window == 0 || rec->client == nullptr ||
        PendingSelectionTarget == 0 || root == nullptr) {
        return;
    }
    ProtocolEvent event{};
    event.u.type = SelectionRequest;
    event.selectionRequest.time = GetTickCount();
    event.selectionRequest.owner = rec->window;
    event.selectionRequest.requestor = root->drawable.id;
    event.selectionRequest.selection = selection;
    event.selectionRequest.target = PendingSelectionTarget;
    event.selectionRequest.property = BridgedSelectionAtom;
    DeliverEvents(rec->pWin, &event, 1, nullptr);
}

void DeleteWindowFromAnySelections(WindowRecord *window) {
    for (int i = 0; i < SelectionCount; ++i) {
        if (SelectionTable[i].pWin == window) {
            ClearOwner(&SelectionTable[i]);
        }
    }
}

void DeleteClientFromAnySelections(ClientPtr client) {
    for (int i = 0; i < SelectionCount; ++i) {
        if (SelectionTable[i].client == client) {
            ClearOwner(&SelectionTable[i]);
        }
    }
}

int AnswerServerSelectionRequest(ClientPtr client, XID requestorId, Atom selection, Atom target,
                                 Atom property, std::uint32_t time, int index) {
    WindowRecord *requestor = LookupWindow(requestorId, client);
    if (requestor == nullptr) {
        return BadWindow;
    }
    if (property == 0) {
        property = target;
    }
    const bool converted = ConvertServerData(requestor, &SelectionTable[index], target, property);
    SendSelectionNotify(client, time, requestorId, selection, target, converted ? property : 0);
    return client->noClientException;
}

int ProcSetSelectionOwner(ClientPtr client) {
    return OnFixedRequest<wire::xproto::SetSelectionOwnerRequest>(
        client, [client](const auto &request) -> int {
            const XID windowId = request.owner;
            const Atom selection = request.selection;
            const std::uint32_t clientTime = request.time;

            UpdateCurrentTime();
            const TimeStamp time = ClientTimeToServerTime(clientTime);
            if (CompareTimeStamps(time, ServerCurrentTime) == LATER) {
                return Success;
            }
            WindowRecord *window = nullptr;
            if (windowId != 0) {
                window = LookupWindow(windowId, client);
                if (window == nullptr) {
                    return BadWindow;
                }
            }
            if (!ValidAtom(selection)) {
                client->errorValue = selection;
                return BadAtom;
            }
            const int result = ChangeSelectionOwner(client, window, windowId, selection, time);
            if (result == Success && selection == BridgedSelectionAtom) {
                BridgedSelectionChanged = true;
            }
            return result;
        });
}

int ProcGetSelectionOwner(ClientPtr client) {
    return OnFixedRequest<wire::xproto::GetSelectionOwnerRequest>(
        client, [client](const auto &request) -> int {
            const Atom selection = request.selection;
            if (!ValidAtom(selection)) {
                client->errorValue = selection;
                return BadAtom;
            }
            wire::xproto::GetSelectionOwnerReply reply;
            StartReply(reply, client, 0);
            reply.owner = GetSelectionOwnerWindow(selection);
            WriteReplyToClient(client, sizeof reply, &reply);
            return client->noClientException;
        });
}

int ProcConvertSelection(ClientPtr client) {
    return OnFixedRequest<wire::xproto::ConvertSelectionRequest>(
        client, [client](const auto &request) -> int {
            const XID requestor = request.requestor;
            const Atom selection = request.selection;
            const Atom target = request.target;
            const Atom property = request.property;
            const std::uint32_t time = request.time;

            if (LookupWindow(requestor, client) == nullptr) {
                return BadWindow;
            }
            for (Atom atom : {selection, target}) {
                if (!ValidAtom(atom)) {
                    client->errorValue = atom;
                    return BadAtom;
                }
            }
            if (property != 0 && !ValidAtom(property)) {
                client->errorValue = property;
                return BadAtom;
            }
            SelectionRec *rec = FindSelection(selection);
            if (rec != nullptr && rec->window != 0) {
                // The owner decides, not the window: a client may own a selection through the root.
                if (rec->client == serverClient) {
                    return AnswerServerSelectionRequest(client, requestor, selection, target,
                                                        property, time,
                                                        static_cast<int>(rec - SelectionTable));
                }
                ProtocolEvent event{};
                event.u.type = SelectionRequest;
                event.selectionRequest.time = time;
                event.selectionRequest.owner = rec->window;
                event.selectionRequest.requestor = requestor;
                event.selectionRequest.selection = selection;
                event.selectionRequest.target = target;
                event.selectionRequest.property = property;
                if (TryDeliverToClient(rec->client, &event, 1, NoEventMask, 0, nullptr) > 0) {
                    return client->noClientException;
                }
            }
            SendSelectionNotify(client, time, requestor, selection, target, 0);
            return client->noClientException;
        });
}
