// Selections: the table of selection owners, the selection requests, and the selections the
// server owns on behalf of the Windows clipboard bridge (answered from properties of the root
// window of screen 0 named like the selection).
#pragma once

#include <cstdint>

#include "core/resources/atom.h"
#include "core/client.h"
#include "core/time.h"

struct WindowRecord;

struct SelectionRec {
    Atom selection;
    TimeStamp lastTimeChanged;
    XID window;         // owner window id; None when unowned
    WindowRecord *pWin; // owner window
    ClientPtr client;   // owner; serverClient for the server, null when unowned
};

// One entry per selection set since the dispatch phase began, in order of first use.
extern SelectionRec *SelectionTable;
extern int SelectionCount;

// Set when a client sets the owner of the clipboard-bridged selection; the bridge clears it.
extern bool BridgedSelectionChanged;
// The target the clipboard bridge waits for from the bridged selection's X owner; 0: none.
extern Atom PendingSelectionTarget;

// From the Windows clipboard bridge: the selection mirrored with the Windows clipboard, and
// the text conversions of the text-conversion library (a NUL-terminated string from
// ServerAlloc, or null).
extern Atom BridgedSelectionAtom;
[[nodiscard]] char *StringToCompoundText(const char *text, int length);
[[nodiscard]] char *CompoundTextToString(const char *data, int length);

// Empties the table at the start of a dispatch phase.
void InitSelections();

// The server becomes the owner of the selection through the window (None: no owner) at the
// current time. Success, BadWindow or BadAtom (value in serverClient's errorValue), BadAlloc.
[[nodiscard]] int SetServerSelectionOwner(XID window, Atom selection);
// The owner window's id; 0 when unowned or unknown.
[[nodiscard]] XID GetSelectionOwnerWindow(Atom selection);
// Asks the X owner of the bridged selection for its TARGETS.
void RequestSelectionTargets();
// Asks the owner of the selection for PendingSelectionTarget, into the property named like
// the bridged selection on the root window of screen 0.
void RequestSelectionConversion(Atom selection);

// Forgets the window as owner (it is being destroyed) and the client as owner (it is closing).
void DeleteWindowFromAnySelections(WindowRecord *window);
void DeleteClientFromAnySelections(ClientPtr client);

// Converts a selection the server owns for a ConvertSelection request, from the root property
// named like the selection, and sends the SelectionNotify. Returns the client's exception
// status, or BadWindow for an unknown requestor.
int AnswerServerSelectionRequest(ClientPtr client, XID requestor, Atom selection, Atom target,
                                 Atom property, std::uint32_t time, int index);

// Request handlers.
int ProcSetSelectionOwner(ClientPtr client);
int ProcGetSelectionOwner(ClientPtr client);
int ProcConvertSelection(ClientPtr client);
