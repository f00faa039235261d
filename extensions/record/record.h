// RECORD's contexts and the recording machinery: registrations of clients and protocol
// selections, the request-vector and callback hooks that catch the protocol, and each
// context's reply buffer that carries it to the recording client.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/resources/resource.h"
#include "extensions/record/record_set.h"
#include "wire/record_constants.h" // element-header flags, client specifiers

// Categories of recorded elements.
constexpr std::uint8_t RecordFromServer = 0;
constexpr std::uint8_t RecordFromClient = 1;
constexpr std::uint8_t RecordClientStarted = 2;
constexpr std::uint8_t RecordClientDied = 3;
constexpr std::uint8_t RecordStartOfData = 4;
constexpr std::uint8_t RecordEndOfData = 5;

// The element-header flags (RecordFromServerTime ...) and the client specifiers other than a
// client's id (RecordCurrentClients ...) are the protocol's.

constexpr int RecordReplyBufferSize = 1024;

// One extension major range of a registration and the minor opcodes recorded for it.
struct RecordMinorEntry {
    std::uint16_t first;
    std::uint16_t last;
    RecordSetPtr set;
};

struct RecordContext;

struct RecordRegistration {
    RecordContext *context;
    RecordRegistration *next;
    RecordSetPtr requestSet; // majors; null: no requests
    RecordMinorEntry *requestMinors;
    int requestMinorCount;
    RecordSetPtr replySet;
    RecordMinorEntry *replyMinors;
    int replyMinorCount;
    RecordSetPtr deviceEventSet;
    RecordSetPtr deliveredEventSet;
    RecordSetPtr errorSet;
    XID *clientIds; // client parts of ids, or RecordFutureClients
    std::uint16_t clientCount;
    std::uint16_t clientCapacity;
    bool clientStarted;
    bool clientDied;
    bool idsSeparate; // clientIds has its own allocation
};

struct RecordContext {
    XID id;
    ClientPtr recordingClient; // the data connection while enabled
    RecordRegistration *registrations;
    ClientPtr bufferedClient;
    bool continuedReply;
    std::uint8_t elementHeaders;
    std::uint8_t bufferedCategory;
    int bufferedBytes;
    std::uint8_t replyBuffer[RecordReplyBufferSize];
};

// The contexts, enabled ones first, and the counts.
extern RecordContext **RecordContexts;
extern int RecordContextCount;
extern int RecordEnabledContextCount;
extern int RecordEnabledRegistrationCount;
extern ResourceType RTContext;
extern int RecordErrorBase;

// The resource type, client private and client-state callback; false when refused.
[[nodiscard]] bool RecordInitMachinery();
void RecordCloseMachinery();

// Hooks of the registration for one client (or every client of it when one is null).
[[nodiscard]] int RecordInstallHooks(RecordRegistration *registration, ClientPtr one);
void RecordUninstallHooks(RecordRegistration *registration, ClientPtr one);

// Buffers one element (futureLength >= 0 starts one, -1 continues it).
void RecordBufferElement(RecordContext *context, ClientPtr client, std::uint8_t category,
                         const void *data, int length, int futureLength);
void RecordFlushReplyBuffer(RecordContext *context);

void RecordDisableContext(RecordContext *context);
int RecordDeleteContext(void *value, XID id);
void RecordDeleteClientFromRegistration(RecordRegistration *registration, int position);
// The first registration of the context holding the specifier (client part or
// RecordFutureClients), with its position; null when none.
[[nodiscard]] RecordRegistration *RecordFindRegistration(RecordContext *context, XID specifier,
                                                         int *position);
// Moves a context into the enabled part of the array.
void RecordMarkContextEnabled(RecordContext *context);
