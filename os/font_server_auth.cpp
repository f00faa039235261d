// The host-name authorization record for font servers.
#include "os/font_server_auth.h"

#include <cstring>

#include <winsock.h>

namespace {

constexpr char kProtocolName[] = "hp-hostname-1";
std::uint8_t record[1024];
int recordSize = 0;

void PutLength(std::uint8_t *at, std::size_t length) {
    at[0] = static_cast<std::uint8_t>(length >> 8);
    at[1] = static_cast<std::uint8_t>(length);
}

} // namespace

int BuildFontServerHostAuth(const std::uint8_t **block, int *size, void *) {
    if (recordSize == 0) {
        char host[1024] = {};
        if (gethostname(host, sizeof host - 1) != 0) {
            host[0] = '\0';
        }
        const char *name = host;
        if (hostent *resolved = host[0] != '\0' ? gethostbyname(host) : nullptr;
            resolved != nullptr && resolved->h_name != nullptr) {
            name = resolved->h_name;
        }
        // The record holds 18 bytes of header and protocol name; a longer host name is cut.
        std::size_t hostLength = std::strlen(name);
        hostLength = hostLength > sizeof record - 19 ? sizeof record - 19 : hostLength;
        PutLength(record, sizeof kProtocolName);
        PutLength(record + 2, hostLength + 1);
        std::memcpy(record + 4, kProtocolName, sizeof kProtocolName);
        std::memcpy(record + 18, name, hostLength);
        record[18 + hostLength] = 0;
        recordSize = static_cast<int>(18 + hostLength + 1);
    }
    *block = record;
    *size = recordSize;
    return 1;
}
