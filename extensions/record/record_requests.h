// RECORD's requests: QueryVersion, CreateContext, RegisterClients, UnregisterClients,
// GetContext, EnableContext, DisableContext and FreeContext.
#pragma once

#include <cstdint>

#include "core/client.h"

struct RecordContext;

// Registers RECORD (1 error: BadContext).
void RecordExtensionInit();

int ProcRecordDispatch(ClientPtr client);
int ProcRecordDispatchSwapped(ClientPtr client);

// The common body of CreateContext and RegisterClients for the client's current request.
[[nodiscard]] int RecordRegisterClients(RecordContext *context, ClientPtr client);
// BadMatch (error value: the specifier) for a specifier of the server, of a client not running,
// of the excluded client (an id base, 0: none) or not naming a client's resource.
[[nodiscard]] int RecordCheckClientSpecifiers(ClientPtr client, const XID *specifiers,
                                              std::uint32_t count, XID excluded);
// The canonical list (a new allocation the caller frees), or null when memory runs out.
[[nodiscard]] XID *RecordCanonicalClients(const XID *specifiers, std::uint32_t *count,
                                          XID excluded);
