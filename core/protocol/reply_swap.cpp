#include "core/protocol/reply_swap.h"

#include <cstring>
#include <initializer_list>

#include "core/events/events.h"
#include "os/alloc.h"
#include "os/io.h"

namespace {

std::uint16_t Swap16(std::uint16_t value) {
    return static_cast<std::uint16_t>((value << 8) | (value >> 8));
}

std::uint32_t Swap32(std::uint32_t value) {
    return __builtin_bswap32(value);
}

void SwapField16(void *record, int offset) {
    std::uint16_t value;
    std::memcpy(&value, static_cast<std::uint8_t *>(record) + offset, sizeof value);
    value = Swap16(value);
    std::memcpy(static_cast<std::uint8_t *>(record) + offset, &value, sizeof value);
}

void SwapField32(void *record, int offset) {
    std::uint32_t value;
    std::memcpy(&value, static_cast<std::uint8_t *>(record) + offset, sizeof value);
    value = Swap32(value);
    std::memcpy(static_cast<std::uint8_t *>(record) + offset, &value, sizeof value);
}

// Sequence number, and the length when the reply carries data.
void SwapHeader(void *reply, bool length) {
    SwapField16(reply, 2);
    if (length) {
        SwapField32(reply, 4);
    }
}

void Write(ClientPtr client, int size, void *reply) {
    WriteClientOutput(client, size, reply);
}

// Writes size bytes of data as swapped units of unit bytes, through a scratch block that is
// halved while it cannot be had, down to one local unit.
void CopySwapWrite(ClientPtr client, int size, const void *data, int unit) {
    if (size <= 0) {
        return;
    }
    std::uint32_t local = 0;
    long scratchSize = size;
    void *scratch = nullptr;
    while (scratchSize > 4) {
        scratch = ServerAlloc(scratchSize);
        if (scratch != nullptr) {
            break;
        }
        scratchSize /= 2;
    }
    std::uint8_t *buffer = scratch != nullptr ? static_cast<std::uint8_t *>(scratch)
                                              : reinterpret_cast<std::uint8_t *>(&local);
    if (scratch == nullptr) {
        scratchSize = 4;
    }
    scratchSize -= scratchSize % unit;
    const auto *from = static_cast<const std::uint8_t *>(data);
    long remaining = size - size % unit;
    while (remaining > 0) {
        const long piece = remaining < scratchSize ? remaining : scratchSize;
        std::memcpy(buffer, from, static_cast<std::size_t>(piece));
        for (long i = 0; i < piece; i += unit) {
            if (unit == 4) {
                SwapField32(buffer, static_cast<int>(i));
            } else {
                SwapField16(buffer, static_cast<int>(i));
            }
        }
        WriteClientOutput(client, static_cast<int>(piece), buffer);
        from += piece;
        remaining -= piece;
    }
    ServerFree(scratch);
}

void SwapKeyButtonPointer(const ProtocolEvent *from, ProtocolEvent *to) {
    to->u.detail = from->u.detail;
    to->keyButtonPointer.time = Swap32(from->keyButtonPointer.time);
    to->keyButtonPointer.root = Swap32(from->keyButtonPointer.root);
    to->keyButtonPointer.event = Swap32(from->keyButtonPointer.event);
    to->keyButtonPointer.child = Swap32(from->keyButtonPointer.child);
    to->keyButtonPointer.rootX = static_cast<std::int16_t>(Swap16(from->keyButtonPointer.rootX));
    to->keyButtonPointer.rootY = static_cast<std::int16_t>(Swap16(from->keyButtonPointer.rootY));
    to->keyButtonPointer.eventX = static_cast<std::int16_t>(Swap16(from->keyButtonPointer.eventX));
    to->keyButtonPointer.eventY = static_cast<std::int16_t>(Swap16(from->keyButtonPointer.eventY));
    to->keyButtonPointer.state = Swap16(from->keyButtonPointer.state);
    to->keyButtonPointer.sameScreen = from->keyButtonPointer.sameScreen;
}

// Copies the byte at offset, or copies and swaps the 16-bit or 32-bit field at offset.
std::uint8_t *Raw(ProtocolEvent *event) {
    return reinterpret_cast<std::uint8_t *>(event);
}
const std::uint8_t *Raw(const ProtocolEvent *event) {
    return reinterpret_cast<const std::uint8_t *>(event);
}
void Copy8(const ProtocolEvent *from, ProtocolEvent *to, int offset) {
    Raw(to)[offset] = Raw(from)[offset];
}
void Copy16(const ProtocolEvent *from, ProtocolEvent *to, int offset) {
    std::uint16_t value;
    std::memcpy(&value, Raw(from) + offset, sizeof value);
    value = Swap16(value);
    std::memcpy(Raw(to) + offset, &value, sizeof value);
}
void Copy32(const ProtocolEvent *from, ProtocolEvent *to, int offset) {
    std::uint32_t value;
    std::memcpy(&value, Raw(from) + offset, sizeof value);
    value = Swap32(value);
    std::memcpy(Raw(to) + offset, &value, sizeof value);
}

} // namespace

void SwapLongs(std::uint32_t *data, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i) {
        data[i] = Swap32(data[i]);
    }
}

void SwapShorts(std::uint16_t *data, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i) {
        data[i] = Swap16(data[i]);
    }
}

// The list writers, reply swappers and event swappers of what the window, property, selection,
// event and device code sends.

void Swap32Write(ClientPtr client, int size, void *data) {
    size -= size % 4;
    for (int i = 0; i < size; i += 4) {
        SwapField32(data, i);
    }
    WriteClientOutput(client, size, data);
}

void CopySwap32Write(ClientPtr client, int size, void *data) {
    CopySwapWrite(client, size, data, 4);
}

void CopySwap16Write(ClientPtr client, int size, void *data) {
    CopySwapWrite(client, size, data, 2);
}

void SwapHostListWrite(ClientPtr client, int size, void *data) {
    auto *bytes = static_cast<std::uint8_t *>(data);
    int offset = 0;
    while (offset + 4 <= size) {
        std::uint16_t length;
        std::memcpy(&length, bytes + offset + 2, sizeof length);
        SwapField16(bytes, offset + 2);
        offset += 4 + ((length + 3) & ~3);
    }
    WriteClientOutput(client, size, data);
}

void SGenericReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, false);
    Write(client, size, reply);
}

void SLengthReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    Write(client, size, reply);
}

void SGetWindowAttributesReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    for (int offset : {8, 16, 20, 28, 32, 36}) {
        SwapField32(reply, offset);
    }
    SwapField16(reply, 12);
    SwapField16(reply, 40);
    Write(client, size, reply);
}

void SGetGeometryReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, false);
    SwapField32(reply, 8);
    for (int offset : {12, 14, 16, 18, 20}) {
        SwapField16(reply, offset);
    }
    Write(client, size, reply);
}

void SQueryTreeReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    SwapField32(reply, 8);
    SwapField32(reply, 12);
    SwapField16(reply, 16);
    Write(client, size, reply);
}

void SGetPropertyReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    SwapField32(reply, 8);
    SwapField32(reply, 12);
    SwapField32(reply, 16);
    Write(client, size, reply);
}

void SListPropertiesReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    SwapField16(reply, 8);
    Write(client, size, reply);
}

void SGetSelectionOwnerReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, false);
    SwapField32(reply, 8);
    Write(client, size, reply);
}

void SInternAtomReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, false);
    SwapField32(reply, 8);
    Write(client, size, reply);
}

void SGetAtomNameReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    SwapField16(reply, 8);
    Write(client, size, reply);
}

void SGetInputFocusReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, false);
    SwapField32(reply, 8);
    Write(client, size, reply);
}

void STranslateCoordsReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, false);
    SwapField32(reply, 8);
    SwapField16(reply, 12);
    SwapField16(reply, 14);
    Write(client, size, reply);
}

void SQueryBestSizeReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, false);
    SwapField16(reply, 8);
    SwapField16(reply, 10);
    Write(client, size, reply);
}

void SGetKeyboardMappingReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    Write(client, size, reply);
}

void SGetScreenSaverReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, false);
    SwapField16(reply, 8);
    SwapField16(reply, 10);
    Write(client, size, reply);
}

void SListHostsReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    SwapField16(reply, 8);
    Write(client, size, reply);
}

void SGetModifierMappingReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    Write(client, size, reply);
}

void SQueryPointerReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, false);
    SwapField32(reply, 8);
    SwapField32(reply, 12);
    for (int offset : {16, 18, 20, 22, 24}) {
        SwapField16(reply, offset);
    }
    Write(client, size, reply);
}

void SGetMotionEventsReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    SwapField32(reply, 8);
    Write(client, size, reply);
}

void SGetKeyboardControlReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, true);
    SwapField32(reply, 8);
    SwapField16(reply, 14);
    SwapField16(reply, 16);
    Write(client, size, reply);
}

void SGetPointerControlReply(ClientPtr client, int size, void *reply) {
    SwapHeader(reply, false);
    for (int offset : {8, 10, 12}) {
        SwapField16(reply, offset);
    }
    Write(client, size, reply);
}

void SwapCoreEvent(const ProtocolEvent *from, ProtocolEvent *to) {
    const std::uint8_t code = from->u.type & 0x7f;
    to->u.type = from->u.type;
    if (code == 0) {
        // An error: code byte 0, error code, bad value, minor and major opcode.
        to->u.type = 0;
        Copy8(from, to, 1);
        Copy16(from, to, 2);
        Copy32(from, to, 4);
        Copy16(from, to, 8);
        Copy8(from, to, 10);
        return;
    }
    if (code == KeymapNotify) {
        std::memcpy(to, from, sizeof *to);
        return;
    }
    Copy16(from, to, 2);
    switch (code) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
        SwapKeyButtonPointer(from, to);
        break;
    case EnterNotify:
    case LeaveNotify:
        SwapKeyButtonPointer(from, to);
        Copy8(from, to, 30);
        Copy8(from, to, 31);
        break;
    case FocusIn:
    case FocusOut:
        Copy8(from, to, 1);
        Copy32(from, to, 4);
        Copy8(from, to, 8);
        break;
    case Expose:
        Copy32(from, to, 4);
        for (int offset : {8, 10, 12, 14, 16}) {
            Copy16(from, to, offset);
        }
        break;
    case GraphicsExpose:
        Copy32(from, to, 4);
        for (int offset : {8, 10, 12, 14, 16, 18}) {
            Copy16(from, to, offset);
        }
        Copy8(from, to, 20);
        break;
    case NoExpose:
        Copy32(from, to, 4);
        Copy16(from, to, 8);
        Copy8(from, to, 10);
        break;
    case VisibilityNotify:
        Copy32(from, to, 4);
        Copy8(from, to, 8);
        break;
    case CreateNotify:
        Copy32(from, to, 4);
        Copy32(from, to, 8);
        for (int offset : {12, 14, 16, 18, 20}) {
            Copy16(from, to, offset);
        }
        Copy8(from, to, 22);
        break;
    case DestroyNotify:
    case MapRequest:
        Copy32(from, to, 4);
        Copy32(from, to, 8);
        break;
    case UnmapNotify:
    case MapNotify:
        Copy32(from, to, 4);
        Copy32(from, to, 8);
        Copy8(from, to, 12);
        break;
    case ReparentNotify:
        for (int offset : {4, 8, 12}) {
            Copy32(from, to, offset);
        }
        Copy16(from, to, 16);
        Copy16(from, to, 18);
        Copy8(from, to, 20);
        break;
    case ConfigureNotify:
        for (int offset : {4, 8, 12}) {
            Copy32(from, to, offset);
        }
        for (int offset : {16, 18, 20, 22, 24}) {
            Copy16(from, to, offset);
        }
        Copy8(from, to, 26);
        break;
    case ConfigureRequest:
        Copy8(from, to, 1);
        for (int offset : {4, 8, 12}) {
            Copy32(from, to, offset);
        }
        for (int offset : {16, 18, 20, 22, 24, 26}) {
            Copy16(from, to, offset);
        }
        break;
    case GravityNotify:
        Copy32(from, to, 4);
        Copy32(from, to, 8);
        Copy16(from, to, 12);
        Copy16(from, to, 14);
        break;
    case ResizeRequest:
        Copy32(from, to, 4);
        Copy16(from, to, 8);
        Copy16(from, to, 10);
        break;
    case CirculateNotify:
    case CirculateRequest:
        Copy8(from, to, 1);
        for (int offset : {4, 8, 12}) {
            Copy32(from, to, offset);
        }
        Copy8(from, to, 16);
        break;
    case PropertyNotify:
        for (int offset : {4, 8, 12}) {
            Copy32(from, to, offset);
        }
        Copy8(from, to, 16);
        break;
    case SelectionClear:
        for (int offset : {4, 8, 12}) {
            Copy32(from, to, offset);
        }
        break;
    case SelectionRequest:
        for (int offset : {4, 8, 12, 16, 20, 24}) {
            Copy32(from, to, offset);
        }
        break;
    case SelectionNotify:
        for (int offset : {4, 8, 12, 16, 20}) {
            Copy32(from, to, offset);
        }
        break;
    case ColormapNotify:
        Copy32(from, to, 4);
        Copy32(from, to, 8);
        Copy8(from, to, 12);
        Copy8(from, to, 13);
        break;
    case ClientMessage: {
        const std::uint8_t format = from->u.detail;
        Copy8(from, to, 1);
        Copy32(from, to, 4);
        Copy32(from, to, 8);
        for (int offset = 12; offset < 32; offset += format == 8 ? 1 : format / 8) {
            if (format == 8) {
                Copy8(from, to, offset);
            } else if (format == 16) {
                Copy16(from, to, offset);
            } else if (format == 32) {
                Copy32(from, to, offset);
            } else {
                break;
            }
        }
        break;
    }
    case MappingNotify:
        Copy8(from, to, 4);
        Copy8(from, to, 5);
        Copy8(from, to, 6);
        break;
    default:
        break;
    }
}
