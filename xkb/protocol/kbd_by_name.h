// Keymap components by name: the listing of ListComponents and the component patterns that it
// and GetKbdByName read from their requests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/client.h"
#include "core/input/input_device.h"
#include "xkb/protocol/request_io.h"

// Component kinds, in their order on the wire: keymap, keycodes, types, compat, symbols,
// geometry.
constexpr int XKB_COMPONENT_KINDS = 6;

// The result of one listing: the reply data being built and what was found.
struct XkbComponentList {
    std::size_t szPool;                 // bytes allocated (a multiple of 4)
    std::size_t nPool;                  // bytes used
    std::uint8_t *pool;                 // ServerAlloc memory; entries in the client's byte order
    unsigned maxRtrn;                   // names to return at most
    unsigned nTotal;                    // names found, returned or not
    char *pattern[XKB_COMPONENT_KINDS]; // owned; null for none
    unsigned nFound[XKB_COMPONENT_KINDS];
};

// Reads one pattern (a length byte and the characters) keeping the legal characters (with the
// expression characters "%", "+" and "|" when asked): a ServerAlloc copy, or null when nothing
// legal remains or the copy failed (*status then BadAlloc). *tooShort when it passes the end.
[[nodiscard]] char *XkbReadComponentPattern(xkb_io::BoundedReader &in, bool expression,
                                            bool *tooShort, int *status);
// Reads the six patterns of a request: Success, BadLength when they pass the request's end or
// do not end within its last 4 bytes, BadAlloc when a copy failed. The patterns read are the
// caller's to free either way.
[[nodiscard]] int ReadComponentPatterns(ClientPtr client, xkb_io::BoundedReader &in,
                                        bool expression, char *(&patterns)[XKB_COMPONENT_KINDS]);
[[nodiscard]] int XkbListComponents(InputDevice *device, XkbComponentList *list, ClientPtr client);
[[nodiscard]] int XkbListComponentKind(InputDevice *device, int kind, XkbComponentList *list,
                                       ClientPtr client);
// Frees the pool and the patterns.
void XkbFreeComponentList(XkbComponentList *list);
