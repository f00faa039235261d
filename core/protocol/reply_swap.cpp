#include "core/protocol/reply_swap.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/events/events.h"
#include "os/alloc.h"
#include "os/io.h"
#include "wire/xproto.h"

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

namespace {

#pragma pack(push, 1)
// The fixed head of a HOST entry of ListHosts; the address and its padding follow.
struct HostHead {
    std::uint8_t family{};
    std::uint8_t pad0{};
    std::uint16_t address_len{};

    static constexpr std::size_t kSize = 4;
    static void Swap(void *bytes) { SwapCard16At(static_cast<std::uint8_t *>(bytes) + 2); }
};
#pragma pack(pop)
static_assert(sizeof(HostHead) == HostHead::kSize);
static_assert(offsetof(HostHead, address_len) == 2);

} // namespace

void SwapHostListWrite(ClientPtr client, int size, void *data) {
    auto *bytes = static_cast<std::uint8_t *>(data);
    std::size_t offset = 0;
    while (offset + HostHead::kSize <= static_cast<std::size_t>(size)) {
        HostHead head;
        std::memcpy(&head, bytes + offset, sizeof head);
        const std::size_t length = head.address_len;
        HostHead::Swap(&head);
        std::memcpy(bytes + offset, &head, sizeof head);
        offset += HostHead::kSize + ((length + 3) & ~std::size_t{3});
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
    wire::xproto::GetWindowAttributesReply::Swap(reply);
    Write(client, size, reply);
}

void SGetGeometryReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetGeometryReply::Swap(reply);
    Write(client, size, reply);
}

void SQueryTreeReply(ClientPtr client, int size, void *reply) {
    wire::xproto::QueryTreeReply::Swap(reply);
    Write(client, size, reply);
}

void SGetPropertyReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetPropertyReply::Swap(reply);
    Write(client, size, reply);
}

void SListPropertiesReply(ClientPtr client, int size, void *reply) {
    wire::xproto::ListPropertiesReply::Swap(reply);
    Write(client, size, reply);
}

void SGetSelectionOwnerReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetSelectionOwnerReply::Swap(reply);
    Write(client, size, reply);
}

void SInternAtomReply(ClientPtr client, int size, void *reply) {
    wire::xproto::InternAtomReply::Swap(reply);
    Write(client, size, reply);
}

void SGetAtomNameReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetAtomNameReply::Swap(reply);
    Write(client, size, reply);
}

void SGetInputFocusReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetInputFocusReply::Swap(reply);
    Write(client, size, reply);
}

void STranslateCoordsReply(ClientPtr client, int size, void *reply) {
    wire::xproto::TranslateCoordinatesReply::Swap(reply);
    Write(client, size, reply);
}

void SQueryBestSizeReply(ClientPtr client, int size, void *reply) {
    wire::xproto::QueryBestSizeReply::Swap(reply);
    Write(client, size, reply);
}

void SGetKeyboardMappingReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetKeyboardMappingReply::Swap(reply);
    Write(client, size, reply);
}

void SGetScreenSaverReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetScreenSaverReply::Swap(reply);
    Write(client, size, reply);
}

void SListHostsReply(ClientPtr client, int size, void *reply) {
    wire::xproto::ListHostsReply::Swap(reply);
    Write(client, size, reply);
}

void SGetModifierMappingReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetModifierMappingReply::Swap(reply);
    Write(client, size, reply);
}

void SQueryPointerReply(ClientPtr client, int size, void *reply) {
    wire::xproto::QueryPointerReply::Swap(reply);
    Write(client, size, reply);
}

void SGetMotionEventsReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetMotionEventsReply::Swap(reply);
    Write(client, size, reply);
}

void SGetKeyboardControlReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetKeyboardControlReply::Swap(reply);
    Write(client, size, reply);
}

void SGetPointerControlReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetPointerControlReply::Swap(reply);
    Write(client, size, reply);
}

// The event (or error) in from, each of its fields copied to to and swapped there; padding is
// not copied. The layouts are the core protocol's (wire/xproto.h).
void SwapCoreEvent(const ProtocolEvent *from, ProtocolEvent *to) {
    namespace x = wire::xproto;
    const std::uint8_t code = from->u.type & 0x7f;
    switch (code) {
    case 0:
        // An error: every core error has the layout of Value's.
        x::ValueError::SwapCopy(from, to);
        to->u.type = 0;
        break;
    case KeymapNotify:
        std::memcpy(to, from, sizeof *to);
        break;
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
        // The five share KeyPress's layout.
        x::KeyPressEvent::SwapCopy(from, to);
        break;
    case EnterNotify:
    case LeaveNotify:
        x::EnterNotifyEvent::SwapCopy(from, to);
        break;
    case FocusIn:
    case FocusOut:
        x::FocusInEvent::SwapCopy(from, to);
        break;
    case Expose:
        x::ExposeEvent::SwapCopy(from, to);
        break;
    case GraphicsExpose:
        x::GraphicsExposureEvent::SwapCopy(from, to);
        break;
    case NoExpose:
        x::NoExposureEvent::SwapCopy(from, to);
        break;
    case VisibilityNotify:
        x::VisibilityNotifyEvent::SwapCopy(from, to);
        break;
    case CreateNotify:
        x::CreateNotifyEvent::SwapCopy(from, to);
        break;
    case DestroyNotify:
        x::DestroyNotifyEvent::SwapCopy(from, to);
        break;
    case MapRequest:
        x::MapRequestEvent::SwapCopy(from, to);
        break;
    case UnmapNotify:
        x::UnmapNotifyEvent::SwapCopy(from, to);
        break;
    case MapNotify:
        x::MapNotifyEvent::SwapCopy(from, to);
        break;
    case ReparentNotify:
        x::ReparentNotifyEvent::SwapCopy(from, to);
        break;
    case ConfigureNotify:
        x::ConfigureNotifyEvent::SwapCopy(from, to);
        break;
    case ConfigureRequest:
        x::ConfigureRequestEvent::SwapCopy(from, to);
        break;
    case GravityNotify:
        x::GravityNotifyEvent::SwapCopy(from, to);
        break;
    case ResizeRequest:
        x::ResizeRequestEvent::SwapCopy(from, to);
        break;
    case CirculateNotify:
    case CirculateRequest:
        // The unused byte after the code and the unused word before place travel too, the
        // word swapped, as they always have.
        x::CirculateNotifyEvent::SwapCopy(from, to);
        Copy8(from, to, offsetof(x::CirculateNotifyEvent, pad0));
        Copy32(from, to, offsetof(x::CirculateNotifyEvent, pad1));
        break;
    case PropertyNotify:
        x::PropertyNotifyEvent::SwapCopy(from, to);
        break;
    case SelectionClear:
        x::SelectionClearEvent::SwapCopy(from, to);
        break;
    case SelectionRequest:
        x::SelectionRequestEvent::SwapCopy(from, to);
        break;
    case SelectionNotify:
        x::SelectionNotifyEvent::SwapCopy(from, to);
        break;
    case ColormapNotify:
        x::ColormapNotifyEvent::SwapCopy(from, to);
        break;
    case ClientMessage: {
        // The data's units follow the format: 8, 16 or 32 bits.
        using x::ClientMessageEvent;
        const std::uint8_t format = from->u.detail;
        to->u.type = from->u.type;
        Copy16(from, to, offsetof(ClientMessageEvent, sequence));
        Copy8(from, to, offsetof(ClientMessageEvent, format));
        Copy32(from, to, offsetof(ClientMessageEvent, window));
        Copy32(from, to, offsetof(ClientMessageEvent, type));
        for (int offset = offsetof(ClientMessageEvent, data); offset < 32;
             offset += format == 8 ? 1 : format / 8) {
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
        x::MappingNotifyEvent::SwapCopy(from, to);
        break;
    default:
        // An event of no known layout: its code and sequence number.
        to->u.type = from->u.type;
        Copy16(from, to, offsetof(x::KeyPressEvent, sequence));
        break;
    }
}
