#include "core/server_utils.h"

void CopyISOLatin1Lowered(unsigned char *destination, const unsigned char *source,
                          std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = source[i];
        if ((c >= 65 && c <= 90) || (c >= 192 && c <= 214) || (c >= 216 && c <= 222)) {
            c = static_cast<unsigned char>(c + 32);
        }
        destination[i] = c;
    }
    destination[length] = 0;
}

int NoopProc(void *value, XID id) {
    return 0;
}
