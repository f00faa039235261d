// The SYNC extension's registration and requests.
#pragma once

#include "core/client.h"

struct ExtensionEntry;
struct ProtocolEvent;

// Registers SYNC (2 events, 2 errors) and starts SERVERTIME; logs and leaves SYNC out when
// the registration or its resource types fail.
void SyncExtensionInit();
int ProcSyncDispatch(ClientPtr client);
int ProcSyncDispatchSwapped(ClientPtr client);
// The close-down procedure: forgets the system counters and the counter type.
void SyncReset(ExtensionEntry *extension);
void SwapCounterNotifyEvent(const ProtocolEvent *from, ProtocolEvent *to);
void SwapAlarmNotifyEvent(const ProtocolEvent *from, ProtocolEvent *to);
