// Output re-encoding for a proxy link: replies, errors and events become delta events against
// the output mirror when a recent message of the same length differs in few bytes; core
// events lose their meaningless bytes (squishing); motion is rationed by the proxy's
// allowance and sent as short deltas. Core replies to proxied clients have their unused bytes
// zeroed as they are written, so that equal replies compare equal.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/callback.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/request_io.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"
#include "os/io.h"
#include "wire/xproto.h"
#include "wire/xproto_constants.h"

using namespace lbx_protocol;

namespace {

constexpr int ReplyType = 1;
constexpr int FirstSquishable = 2;
constexpr int LastCoreEvent = 34;
constexpr int EventSize = 32;
// A delta pair's offset is one byte: differences beyond it cannot be sent.
constexpr int LargestDeltaOffset = 255;

struct SquishRule {
    std::uint8_t drop; // meaningless bytes at the event's end, moved out in front
    std::uint8_t pad;  // of the bytes sent, the last ones zeroed
};

// By core event type 0-34 (motion follows its own rules).
constexpr SquishRule LbxEventSquish[LastCoreEvent + 1] = {
    {0,  0},
    {0,  0},
    {0,  1},
    {0,  1},
    {0,  1},
    {0,  1},
    {0,  0},
    {0,  0},
    {0,  0},
    {20, 3},
    {20, 3},
    {0,  0},
    {12, 2},
    {8,  3},
    {20, 1},
    {20, 3},
    {8,  1},
    {20, 0},
    {16, 3},
    {16, 3},
    {20, 0},
    {8,  3},
    {4,  1},
    {4,  0},
    {16, 0},
    {20, 0},
    {12, 3},
    {12, 3},
    {12, 3},
    {16, 0},
    {4,  0},
    {8,  0},
    {16, 2},
    {0,  0},
    {24, 1},
};

// Unused reply bytes by the major opcode of the request answered: inclusive byte ranges.
struct PadRange {
    std::uint8_t first;
    std::uint8_t last;
};
struct ReplyPads {
    std::uint8_t opcode;
    PadRange ranges[3];
};
constexpr ReplyPads LbxReplyPadTable[] = {
    {3,   {{42, 43}}                  },
    {14,  {{22, 31}}                  },
    {15,  {{1, 1}, {18, 31}}          },
    {16,  {{1, 1}, {12, 31}}          },
    {17,  {{1, 1}, {10, 31}}          },
    {20,  {{20, 31}}                  },
    {21,  {{1, 1}, {10, 31}}          },
    {23,  {{1, 1}, {12, 31}}          },
    {26,  {{8, 31}}                   },
    {31,  {{8, 31}}                   },
    {38,  {{26, 31}}                  },
    {39,  {{1, 1}, {12, 31}}          },
    {40,  {{16, 31}}                  },
    {43,  {{12, 31}}                  },
    {44,  {{1, 1}}                    },
    {47,  {{1, 1}}                    },
    {48,  {{28, 31}}                  },
    {49,  {{1, 1}, {10, 31}}          },
    {52,  {{1, 1}, {10, 31}}          },
    {73,  {{12, 31}}                  },
    {83,  {{1, 1}, {10, 31}}          },
    {84,  {{1, 1}, {14, 15}, {20, 31}}},
    {85,  {{1, 1}, {24, 31}}          },
    {86,  {{1, 1}, {12, 31}}          },
    {87,  {{1, 1}, {10, 11}, {24, 31}}},
    {91,  {{1, 1}, {10, 31}}          },
    {92,  {{1, 1}, {20, 31}}          },
    {97,  {{1, 1}, {12, 31}}          },
    {98,  {{1, 1}, {12, 31}}          },
    {99,  {{8, 31}}                   },
    {101, {{8, 31}}                   },
    {103, {{18, 19}}                  },
    {106, {{1, 1}, {14, 31}}          },
    {108, {{1, 1}, {14, 31}}          },
    {110, {{10, 31}}                  },
    {116, {{8, 31}}                   },
    {117, {{8, 31}}                   },
    {118, {{8, 31}}                   },
    {119, {{8, 31}}                   },
};

void LbxClearReplyPadBytes(std::uint8_t *reply, int count, int opcode) {
    for (const ReplyPads &entry : LbxReplyPadTable) {
        if (entry.opcode != opcode) {
            continue;
        }
        for (const PadRange &range : entry.ranges) {
            if (range.last == 0) {
                continue;
            }
            for (int i = range.first; i <= range.last && i < count; ++i) {
                reply[i] = 0;
            }
        }
    }
}

// The motion rules: the bytes dropped from the event's front (28 for a quick delta, 24 for a
// motion delta, 0 when the event goes whole). event is in the client's byte order.
int LbxCompactMotion(LbxProxy *proxy, ClientPtr client, std::uint8_t *event) {
    const bool swapped = client->swapped;
    LbxMotionRecord &last = proxy->lastMotion;
    using wire::xproto::MotionNotifyEvent;
    auto motion = MotionNotifyEvent::Read(event, MotionNotifyEvent::kSize);
    if (swapped) {
        MotionNotifyEvent::Swap(&motion);
    }
    LbxMotionRecord now{};
    now.valid = true;
    now.detail = motion.detail;
    now.sequenceNumber = motion.sequence;
    now.time = motion.time;
    now.root = motion.root;
    now.event = motion.event;
    now.child = motion.child;
    now.rootX = motion.root_x;
    now.rootY = motion.root_y;
    now.eventX = motion.event_x;
    now.eventY = motion.event_y;
    now.state = motion.state;
    now.sameScreen = motion.same_screen;

    int dropped = 0;
    const bool same = last.valid && now.detail == last.detail && now.root == last.root &&
                      now.event == last.event && now.child == last.child &&
                      now.state == last.state && now.sameScreen == last.sameScreen;
    if (same) {
        const int dx = now.eventX - last.eventX;
        const int dy = now.eventY - last.eventY;
        const bool rootFollows = now.rootX - last.rootX == dx && now.rootY - last.rootY == dy;
        const auto dseq = static_cast<std::uint16_t>(now.sequenceNumber - last.sequenceNumber);
        const std::uint32_t dtime = now.time - last.time;
        if (rootFollows && dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127) {
            if (dseq == 0 && dtime < 256) {
                xLbxQuickMotionDeltaEvent quick{};
                quick.type = static_cast<std::uint8_t>(LbxEventCode + LbxQuickMotionDeltaEvent);
                quick.deltaTime = static_cast<std::uint8_t>(dtime);
                quick.deltaX = static_cast<std::int8_t>(dx);
                quick.deltaY = static_cast<std::int8_t>(dy);
                std::memcpy(event + EventSize - sizeof quick, &quick, sizeof quick);
                dropped = EventSize - static_cast<int>(sizeof quick);
            } else if (dtime < 65536) {
                xLbxMotionDeltaEvent delta{};
                delta.type = static_cast<std::uint8_t>(LbxEventCode);
                delta.lbxType = LbxMotionDeltaEvent;
                delta.deltaX = static_cast<std::int8_t>(dx);
                delta.deltaY = static_cast<std::int8_t>(dy);
                delta.deltaTime = static_cast<std::uint16_t>(dtime);
                delta.deltaSequence = dseq;
                ClientPtr link = LbxLinkClient(proxy);
                if (link != nullptr && link->swapped) {
                    delta.deltaTime = ByteSwap16(delta.deltaTime);
                    delta.deltaSequence = ByteSwap16(delta.deltaSequence);
                }
                std::memcpy(event + EventSize - sizeof delta, &delta, sizeof delta);
                dropped = EventSize - static_cast<int>(sizeof delta);
            }
        }
    }
    if (dropped == 0) {
        event[offsetof(MotionNotifyEvent, pad0)] = 0;
        last = now;
    } else {
        last.sequenceNumber = now.sequenceNumber;
        last.time = now.time;
        last.rootX = now.rootX;
        last.rootY = now.rootY;
        last.eventX = now.eventX;
        last.eventY = now.eventY;
    }
    return dropped;
}

// Writes the message at out, delta-encoded when the output mirror allows: its new size.
long PassMessage(LbxProxy *proxy, const std::uint8_t *message, long size, std::uint8_t *out) {
    if (proxy->outdeltas.entryCount != 0 && size > 8 && size <= proxy->outdeltas.maximumLength) {
        const int encoded =
            LbxDeltaEncodeMessage(proxy, message, static_cast<int>(size), proxy->tempEventBuf);
        if (encoded > 0) {
            std::memcpy(out, proxy->tempEventBuf, static_cast<std::size_t>(encoded));
            return encoded;
        }
    }
    if (out != message) {
        std::memmove(out, message, static_cast<std::size_t>(size));
    }
    return size;
}

} // namespace

int LbxCompactEvent(std::uint8_t *event) {
    const int type = event[0];
    if (type > LastCoreEvent) {
        return 0;
    }
    const SquishRule rule = LbxEventSquish[type];
    if (rule.drop > 0) {
        std::memmove(event + rule.drop, event, static_cast<std::size_t>(EventSize - rule.drop));
    }
    if (rule.pad > 0) {
        std::memset(event + EventSize - rule.pad, 0, rule.pad);
    }
    return rule.drop;
}

void LbxAddMotionAllowance(LbxProxy *proxy, std::uint32_t count) {
    proxy->motionAllowed =
        count > UINT32_MAX - proxy->motionAllowed ? UINT32_MAX : proxy->motionAllowed + count;
}

int LbxDeltaEncodeMessage(LbxProxy *proxy, const std::uint8_t *message, int length,
                          std::uint8_t *out) {
    LbxDeltaCache *cache = &proxy->outdeltas;
    const int limit = std::min(8, (length - 6) / 2);
    int index = 0;
    int differences = limit >= 0 ? LbxDeltaFindBest(cache, message, length, limit, &index) : -1;
    if (differences >= 0 && length > LargestDeltaOffset + 1) {
        // A difference past the last offset a pair can name: the message goes whole.
        const std::uint8_t *entry = cache->entries[index].buffer;
        for (int i = LargestDeltaOffset + 1; i < length && differences >= 0; ++i) {
            if (entry[i] != message[i]) {
                differences = -1;
            }
        }
    }
    if (differences < 0) {
        LbxDeltaAddOut(cache, message, length);
        return 0;
    }
    const int size = (2 * differences + 9) & ~3;
    std::memset(out, 0, static_cast<std::size_t>(size));
    LbxDeltaEncode(cache, message, differences, index,
                   reinterpret_cast<LbxDeltaPair *>(out + sizeof(xLbxDeltaEvent)));
    LbxDeltaAddOut(cache, message, length);
    xLbxDeltaEvent header{};
    header.type = static_cast<std::uint8_t>(LbxEventCode);
    header.lbxType = LbxDeltaEvent;
    header.length = static_cast<std::uint16_t>(differences / 2 + 2);
    ClientPtr link = LbxLinkClient(proxy);
    if (link != nullptr && link->swapped) {
        header.length = ByteSwap16(header.length);
    }
    header.diffs = static_cast<std::uint8_t>(differences);
    header.cindex = static_cast<std::uint8_t>(index);
    std::memcpy(out, &header, sizeof header);
    return size;
}

void LbxZeroReplyPads(CallbackListRec **, void *, void *callData) {
    auto *info = static_cast<ReplyInfoRec *>(callData);
    if (!info->startOfReply || LbxClientOf(info->client) == nullptr) {
        return;
    }
    const int major =
        info->client->requestBuffer != nullptr ? RequestMajorOpcode(info->client) : 255;
    if (major >= 128) {
        return;
    }
    // The reply is the caller's own buffer, about to be copied out.
    auto *reply = static_cast<std::uint8_t *>(const_cast<void *>(info->replyData));
    LbxClearReplyPadBytes(reply, info->dataLenBytes - info->padBytes, major);
}

void LbxRewriteOutput(LbxClient *lbxClient, std::uint8_t *previous, long *previousCount,
                      std::uint8_t *data, long *count) {
    LbxProxy *proxy = lbxClient->proxy;
    ClientPtr client = lbxClient->client;
    const bool cacheOn = proxy->outdeltas.entryCount != 0;
    const long maximum = proxy->outdeltas.maximumLength;
    if (client->clientState != ClientStateRunning) {
        // Before the client runs, its output is one message (the set-up answer).
        if (cacheOn && *count > 8 && *count <= maximum) {
            *count = PassMessage(proxy, data, *count, data);
        }
        return;
    }
    std::uint8_t *end = data + *count;
    std::uint8_t *out = data;
    std::uint8_t *s = data;
    if (lbxClient->bytesRemaining > 0) {
        const long remaining = lbxClient->bytesRemaining;
        const long size = lbxClient->replySize;
        if (*count < remaining) {
            lbxClient->bytesRemaining -= static_cast<std::uint32_t>(*count);
            return;
        }
        const long head = size - remaining; // bytes of the reply in the previous buffer
        out = data + remaining;
        if (cacheOn && size > 8 && size <= maximum && previous != nullptr &&
            *previousCount >= head) {
            std::uint8_t *tail = previous + *previousCount - head;
            std::memcpy(proxy->tempJoinBuf, tail, static_cast<std::size_t>(head));
            std::memcpy(proxy->tempJoinBuf + head, data, static_cast<std::size_t>(remaining));
            const int encoded = LbxDeltaEncodeMessage(proxy, proxy->tempJoinBuf,
                                                      static_cast<int>(size), proxy->tempEventBuf);
            if (encoded > 0 && encoded <= head) {
                std::memcpy(tail, proxy->tempEventBuf, static_cast<std::size_t>(encoded));
                *previousCount += encoded - head;
                out = data;
            } else if (encoded > 0) {
                std::memcpy(tail, proxy->tempEventBuf, static_cast<std::size_t>(head));
                std::memcpy(data, proxy->tempEventBuf + head,
                            static_cast<std::size_t>(encoded - head));
                out = data + (encoded - head);
            }
        }
        s = data + remaining;
        lbxClient->bytesRemaining = 0;
    }
    ClientPtr link = LbxLinkClient(proxy);
    const bool reorder = link != nullptr && link->swapped != client->swapped;
    while (s < end) {
        using wire::header::Reply;
        const int type = s[0]; // a reply's or event's type: the first byte of either
        const long left = end - s;
        long size = EventSize;
        int dropped = 0;
        if (type == ReplyType && left >= static_cast<long>(Reply::kSize)) {
            std::uint32_t length = Reply::Read(s).length;
            if (client->swapped) {
                length = ByteSwap32(length);
            }
            size = EventSize + 4 * static_cast<long>(length);
            if (reorder) {
                SwapCard32At(s, offsetof(Reply, length));
            }
            if (left < size) {
                lbxClient->replySize = static_cast<std::uint32_t>(size);
                lbxClient->bytesRemaining = static_cast<std::uint32_t>(size - left);
                std::memmove(out, s, static_cast<std::size_t>(left));
                out += left;
                s = end;
                break;
            }
        } else if (left < EventSize) {
            // Never a partial event; kept as it is.
            std::memmove(out, s, static_cast<std::size_t>(left));
            out += left;
            break;
        } else if (type == MotionNotify) {
            if (proxy->motionAllowed == 0) {
                s += EventSize;
                continue;
            }
            --proxy->motionAllowed;
            dropped = LbxCompactMotion(proxy, client, s);
        } else if (type >= FirstSquishable && type <= LastCoreEvent && proxy->dosquishing) {
            dropped = LbxCompactEvent(s);
        }
        s += dropped;
        size -= dropped;
        out += PassMessage(proxy, s, size, out);
        s += size;
    }
    *count = out - data;
}
