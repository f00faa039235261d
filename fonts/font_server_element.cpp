// The font-server element type: one connection per element, its requests pipelined and
// matched to their answers by sequence number, and the clients' requests kept as blocked
// records until their answers are complete.
#include "fonts/font_server_element.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <windows.h>
#include <winsock.h>

#include "core/fonts/font_server_wakeup.h"
#include "core/fonts/font_services.h"
#include "fonts/font_glyphs.h"
#include "fonts/font_library.h"
#include "fonts/font_service_protocol.h"
#include "fonts/font_struct.h"
#include "os/font_server_auth.h"
#include "os/log.h"
#include "os/wait.h"

namespace fs = font_service;

namespace {

// After a connection attempt failed, requests fail at once for this long instead of each
// trying again.
constexpr std::uint32_t kRetryDelay = 5000;
// While connecting or while output waits for room, the wait is kept short so that the socket
// is looked at again.
constexpr std::uint32_t kPollInterval = 10;
constexpr std::size_t kReadChunk = 64 * 1024;
// How long a new element waits for its connect to settle.
constexpr long kSettleMicroseconds = 50000;
// The most glyph image bytes one font may take, and the most a listing with information may
// hold; more is taken for a lie.
constexpr std::size_t kMaximumFontImages = 64u << 20;
constexpr std::size_t kMaximumListing = 64u << 20;
// The library's value for bits and bytes most significant first.
constexpr char kMostSignificantFirst = 1;

struct ServerFont;

enum class BlockedKind { Open, List, ListWithInfo };
enum class BlockedState { Waiting, Done, Failed };

// A client's request to the element while its answer is outstanding or not yet handed out.
struct Blocked {
    BlockedKind kind;
    void *client; // null once the client has gone: the answer is then thrown away
    BlockedState state = BlockedState::Waiting;
    int status = FontStatusBadFontName; // of a failed request
    // Open
    ServerFont *font = nullptr;
    int rowsLeft = 0;
    // List
    unsigned maximumNames = 0;
    std::vector<std::string> names;
    // ListWithInfo
    std::deque<fs::FontWithInfo> entries;
    std::size_t listingBytes = 0;
    fs::FontWithInfo current; // the entry last handed out (its name is lent to the core)
    bool handedOut = false;
};

// A request whose answer is awaited, in sending order.
struct Pending {
    std::uint16_t sequence;
    std::uint8_t opcode;
    Blocked *blocked;
    std::uint8_t row = 0;
    std::size_t expected = 0; // characters of a row query
    std::size_t received = 0; // glyph images received so far
    std::size_t replies = 0;
};

// How many replies a request may draw: a font server that keeps answering one request is
// lying about it.
std::size_t ReplyLimit(const Pending &p) {
    switch (p.opcode) {
    case font_service::kListFonts:
        return 1024;
    case font_service::kListFontsWithXInfo:
    case font_service::kQueryXBitmaps16:
        return p.expected + 1;
    default:
        return 1;
    }
}

// A font of the font server: the library's font record the core and the conversion read,
// with its glyphs. The record comes first so that a pointer to it is a pointer to this.
struct ServerFont {
    FontRec record;
    std::uint32_t fontId = 0;
    std::uint64_t connectionSerial = 0; // the connection the font was opened on
    fs::FontInfo info;
    bool cachable = false;
    int rows = 0;
    int columns = 0;
    std::vector<CharInfoRec> glyphs; // rows x columns, row-major
    std::vector<bool> exists;
    std::vector<std::size_t> bitsOffset; // into bits
    std::vector<char> bits;
    std::vector<FontPropRec> properties;
    std::vector<char> isStringProperty;
};
static_assert(offsetof(ServerFont, record) == 0);

enum class ConnectionState { Idle, Connecting, Setup, Ready };

struct Connection {
    FontPathElement *element = nullptr;
    std::string host;
    std::uint16_t port = 0;
    std::vector<std::string> catalogues;
    SOCKET socket = INVALID_SOCKET;
    ConnectionState state = ConnectionState::Idle;
    std::uint64_t serial = 0; // counts connections made
    std::vector<std::uint8_t> prefix; // the connection prefix still to send
    std::vector<std::uint8_t> output;  // requests still to send
    std::vector<std::uint8_t> input;
    std::uint16_t sequence = 0;
    std::deque<Pending> pending;
    std::vector<std::unique_ptr<Blocked>> blocked;
    std::uint32_t nextFontId = 1;
    std::uint32_t deadline = 0; // while waiting for the font server
    bool failedRecently = false;
    std::uint32_t failedAt = 0;
    bool listed = false; // on the wakeup list
};

std::vector<Connection *> connections;

Connection *ConnectionOf(FontPathElement *element) {
    return static_cast<Connection *>(element->devPrivate);
}

// Whether the font server owes an answer (which a silent server fails to give in time).
bool NeedsAnswer(const Connection *c) {
    return c->state == ConnectionState::Connecting || c->state == ConnectionState::Setup ||
           !c->pending.empty();
}

bool Waiting(const Connection *c) {
    return c->state == ConnectionState::Connecting || c->state == ConnectionState::Setup ||
           !c->pending.empty() || !c->output.empty();
}

void FontServerBlockHandler(void *, timeval **timeout, void *readMask) {
    const std::uint32_t now = GetTickCount();
    auto *readSet = static_cast<fd_set *>(readMask);
    for (Connection *c : connections) {
        if (c->socket == INVALID_SOCKET || !Waiting(c)) {
            continue;
        }
        if (c->state != ConnectionState::Connecting) {
            FD_SET(c->socket, readSet);
        }
        if (c->state == ConnectionState::Connecting || !c->output.empty() ||
            !c->prefix.empty()) {
            ShortenWaitTime(timeout, kPollInterval);
        }
        if (NeedsAnswer(c)) {
            ShortenWaitTime(timeout,
                            TickIsAtOrBefore(c->deadline, now) ? 0 : c->deadline - now);
        }
    }
}

// Keeps the element on the wakeup list exactly while it waits for its font server.
void UpdateWakeup(Connection *c) {
    const bool want = c->socket != INVALID_SOCKET && Waiting(c);
    if (want && !c->listed) {
        c->listed = AddFontServerWakeup(c->element, FontServerBlockHandler) ==
                    FontStatusSuccessful;
    } else if (!want && c->listed) {
        RemoveFontServerWakeup(c->element, FontServerBlockHandler, false);
        c->listed = false;
    }
}

void Signal(Blocked *b) {
    if (b->client != nullptr) {
        (void)SignalFontClient(b->client);
    }
}

void FreeServerFont(ServerFont *font) {
    if (font == nullptr) {
        return;
    }
    std::free(font->record.devPrivates);
    delete font;
}

void SendCloseFont(Connection *c, const ServerFont *font) {
    if (c->state == ConnectionState::Ready && font->connectionSerial == c->serial) {
        fs::AppendFontRequest(c->output, fs::kCloseFont, font->fontId);
        ++c->sequence;
    }
}

void RemoveBlocked(Connection *c, Blocked *b) {
    for (Pending &p : c->pending) {
        if (p.blocked == b) {
            p.blocked = nullptr;
        }
    }
    if (b->font != nullptr) {
        SendCloseFont(c, b->font);
        FreeServerFont(b->font);
        b->font = nullptr;
    }
    auto found = std::find_if(c->blocked.begin(), c->blocked.end(),
                              [b](const std::unique_ptr<Blocked> &p) { return p.get() == b; });
    if (found != c->blocked.end()) {
        c->blocked.erase(found);
    }
}

// Ends a request with a failure; a request whose client has gone is forgotten.
void Fail(Connection *c, Blocked *b, int status) {
    if (b == nullptr || b->state != BlockedState::Waiting) {
        return;
    }
    if (b->font != nullptr) {
        SendCloseFont(c, b->font);
        FreeServerFont(b->font);
        b->font = nullptr;
    }
    b->state = BlockedState::Failed;
    b->status = status;
    if (b->client == nullptr) {
        RemoveBlocked(c, b);
        return;
    }
    Signal(b);
}

void Complete(Connection *c, Blocked *b) {
    b->state = BlockedState::Done;
    if (b->client == nullptr) {
        RemoveBlocked(c, b);
        return;
    }
    Signal(b);
}

// Closes the connection: every request waiting on it fails. The next request connects again.
void Drop(Connection *c, const char *why) {
    if (c->socket != INVALID_SOCKET) {
        LogPrintf("Font server %s:%u: %s; connection closed\n", c->host.c_str(), c->port, why);
        closesocket(c->socket);
        c->socket = INVALID_SOCKET;
    }
    c->state = ConnectionState::Idle;
    c->prefix.clear();
    c->output.clear();
    c->input.clear();
    c->pending.clear();
    c->sequence = 0;
    std::vector<Blocked *> waiting;
    for (const std::unique_ptr<Blocked> &b : c->blocked) {
        if (b->state == BlockedState::Waiting) {
            waiting.push_back(b.get());
        }
    }
    for (Blocked *b : waiting) {
        Fail(c, b, FontStatusBadFontName);
    }
    UpdateWakeup(c);
}

void ConnectFailed(Connection *c, const char *why) {
    c->failedRecently = true;
    c->failedAt = GetTickCount();
    Drop(c, why);
}

void RefreshDeadline(Connection *c) {
    c->deadline = GetTickCount() + kFontServerTimeout;
}

// Starts connecting unless a connection exists; false when none can be had now.
bool EnsureConnection(Connection *c) {
    if (c->state != ConnectionState::Idle) {
        return true;
    }
    if (c->failedRecently && !TickIsAtOrBefore(c->failedAt + kRetryDelay, GetTickCount())) {
        return false;
    }
    c->failedRecently = false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(c->port);
    u_long numeric = inet_addr(c->host.c_str());
    if (numeric != INADDR_NONE) {
        address.sin_addr.s_addr = numeric;
    } else {
        hostent *host = gethostbyname(c->host.c_str());
        if (host == nullptr || host->h_length != 4 || host->h_addr_list == nullptr ||
            host->h_addr_list[0] == nullptr) {
            c->failedRecently = true;
            c->failedAt = GetTickCount();
            LogPrintf("Font server %s: unknown host\n", c->host.c_str());
            return false;
        }
        std::memcpy(&address.sin_addr, host->h_addr_list[0], 4);
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        return false;
    }
    u_long nonBlocking = 1;
    if (ioctlsocket(s, static_cast<LONG>(FIONBIO), &nonBlocking) != 0) {
        closesocket(s);
        return false;
    }
    if (connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK && WSAGetLastError() != WSAEINPROGRESS) {
        closesocket(s);
        c->failedRecently = true;
        c->failedAt = GetTickCount();
        return false;
    }
    c->socket = s;
    c->state = ConnectionState::Connecting;
    ++c->serial;
    c->nextFontId = 1;
    c->sequence = 0;
    const std::uint8_t *auth = nullptr;
    int authSize = 0;
    (void)BuildFontServerHostAuth(&auth, &authSize, nullptr);
    c->prefix = fs::ConnectionPrefix(auth, static_cast<std::size_t>(authSize));
    // Requests sent first on every connection: the catalogues and the resolutions.
    if (!c->catalogues.empty()) {
        fs::AppendSetCatalogues(c->output, c->catalogues);
        ++c->sequence;
    }
    int count = 0;
    const FontResolutionValue *list = GetClientResolutionList(&count);
    std::vector<fs::Resolution> resolutions;
    for (int i = 0; i < count && i < 255; ++i) {
        resolutions.push_back(fs::Resolution{list[i].x, list[i].y, list[i].pointSize});
    }
    if (!resolutions.empty()) {
        fs::AppendSetResolution(c->output, resolutions);
        ++c->sequence;
    }
    RefreshDeadline(c);
    UpdateWakeup(c);
    return true;
}

std::uint16_t Send(Connection *c) {
    return ++c->sequence;
}

// Sends what the socket takes now; false when the connection broke.
bool Flush(Connection *c, std::vector<std::uint8_t> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        const int sent = send(c->socket, reinterpret_cast<const char *>(bytes.data() + done),
                              chunk, 0);
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) {
                break;
            }
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(done));
    return true;
}

// ---- fonts ----

void SetMetrics(xCharInfo &to, const fs::CharInfo &from) {
    to.leftSideBearing = from.left;
    to.rightSideBearing = from.right;
    to.characterWidth = from.width;
    to.ascent = from.ascent;
    to.descent = from.descent;
    to.attributes = from.attributes;
}

bool IsEmptyGlyph(const xCharInfo &m) {
    return m.leftSideBearing == 0 && m.rightSideBearing == 0 && m.characterWidth == 0 &&
           m.ascent == 0 && m.descent == 0;
}

// The glyph of a code, or the default glyph in its place, or null.
CharInfoRec *GlyphOf(ServerFont *font, unsigned row, unsigned column) {
    const FontInfoRec &info = font->record.info;
    auto lookup = [font, &info](unsigned r, unsigned col) -> CharInfoRec * {
        if (r < info.firstRow || r > info.lastRow || col < info.firstCol || col > info.lastCol) {
            return nullptr;
        }
        const std::size_t index = static_cast<std::size_t>(r - info.firstRow) *
                                      static_cast<std::size_t>(font->columns) +
                                  (col - info.firstCol);
        return font->exists[index] ? &font->glyphs[index] : nullptr;
    };
    if (CharInfoRec *glyph = lookup(row, column)) {
        return glyph;
    }
    return lookup(info.defaultCh >> 8, info.defaultCh & 0xFF);
}

int GetGlyphs(FontPtr pointer, unsigned long count, unsigned char *chars, FontEncoding encoding,
              unsigned long *glyphCount, CharInfoPtr *glyphs) {
    auto *font = reinterpret_cast<ServerFont *>(pointer);
    const FontInfoRec &info = font->record.info;
    return CollectGlyphs(count, chars, encoding, glyphCount, glyphs,
                         [&](unsigned row, unsigned column) {
                             // A linear 16-bit code in a font of one row: codes past the row
                             // name no glyph of it.
                             if (encoding == Linear16Bit && info.firstRow == 0 &&
                                 info.lastRow == 0) {
                                 const unsigned code = (row << 8) | column;
                                 return GlyphOf(font, 0, code > 0xFF ? 0x10000 : code);
                             }
                             return GlyphOf(font, row, column);
                         });
}

int GetMetrics(FontPtr pointer, unsigned long count, unsigned char *chars, FontEncoding encoding,
               unsigned long *glyphCount, xCharInfo **metrics) {
    // The glyph records begin with their metrics.
    static_assert(offsetof(CharInfoRec, metrics) == 0);
    auto **glyphs = reinterpret_cast<CharInfoPtr *>(metrics);
    const int status = GetGlyphs(pointer, count, chars, encoding, glyphCount, glyphs);
    for (unsigned long i = 0; i < *glyphCount; ++i) {
        metrics[i] = &glyphs[i]->metrics;
    }
    return status;
}

void UnloadNothing(FontPtr) {
    // The element's close frees the font.
}

// Fills the library's information record from the font server's, with bounds taken from the
// glyphs that arrived (not from the server's claim about them).
void FillInfo(ServerFont *font) {
    FontInfoRec &info = font->record.info;
    const fs::FontInfo &from = font->info;
    info = FontInfoRec{};
    info.firstRow = from.firstRow;
    info.lastRow = from.lastRow;
    info.firstCol = from.firstCol;
    info.lastCol = from.lastCol;
    info.defaultCh = from.defaultChar;
    info.allExist = (from.flags & 1) != 0;
    info.inkInside = (from.flags & 2) != 0;
    info.drawDirection = from.drawDirection;
    info.cachable = font->cachable ? 1 : 0;
    info.fontAscent = from.fontAscent;
    info.fontDescent = from.fontDescent;
    SetMetrics(info.minbounds, from.minBounds);
    SetMetrics(info.maxbounds, from.maxBounds);
    bool first = true;
    for (std::size_t i = 0; i < font->glyphs.size(); ++i) {
        if (!font->exists[i]) {
            continue;
        }
        const xCharInfo &m = font->glyphs[i].metrics;
        if (first) {
            info.minbounds = m;
            info.maxbounds = m;
            first = false;
            continue;
        }
        auto low = [](short &a, short b) { a = std::min(a, b); };
        auto high = [](short &a, short b) { a = std::max(a, b); };
        low(info.minbounds.leftSideBearing, m.leftSideBearing);
        low(info.minbounds.rightSideBearing, m.rightSideBearing);
        low(info.minbounds.characterWidth, m.characterWidth);
        low(info.minbounds.ascent, m.ascent);
        low(info.minbounds.descent, m.descent);
        high(info.maxbounds.leftSideBearing, m.leftSideBearing);
        high(info.maxbounds.rightSideBearing, m.rightSideBearing);
        high(info.maxbounds.characterWidth, m.characterWidth);
        high(info.maxbounds.ascent, m.ascent);
        high(info.maxbounds.descent, m.descent);
    }
    info.ink_minbounds = info.minbounds;
    info.ink_maxbounds = info.maxbounds;
    info.inkMetrics = 0;
    info.maxOverlap = static_cast<short>(info.maxbounds.rightSideBearing -
                                         info.minbounds.characterWidth);
    info.noOverlap = info.maxbounds.rightSideBearing - info.minbounds.leftSideBearing <=
                     info.minbounds.characterWidth;
    info.constantWidth = info.minbounds.characterWidth == info.maxbounds.characterWidth;
    info.constantMetrics =
        info.constantWidth && info.minbounds.leftSideBearing == info.maxbounds.leftSideBearing &&
        info.minbounds.rightSideBearing == info.maxbounds.rightSideBearing &&
        info.minbounds.ascent == info.maxbounds.ascent &&
        info.minbounds.descent == info.maxbounds.descent;
    info.terminalFont = info.constantMetrics && info.maxbounds.leftSideBearing == 0 &&
                        info.maxbounds.rightSideBearing == info.maxbounds.characterWidth &&
                        info.maxbounds.ascent == info.fontAscent &&
                        info.maxbounds.descent == info.fontDescent;
    font->properties.clear();
    font->isStringProperty.clear();
    for (const fs::Property &p : from.properties) {
        const std::uint32_t name =
            FontMakeAtom(p.name.data(), static_cast<unsigned>(p.name.size()), true);
        if (name == 0) {
            continue;
        }
        long value = p.value;
        if (p.isString) {
            value = FontMakeAtom(p.stringValue.data(),
                                 static_cast<unsigned>(p.stringValue.size()), true);
        }
        font->properties.push_back(FontPropRec{static_cast<long>(name), value});
        font->isStringProperty.push_back(p.isString ? 1 : 0);
    }
    info.nprops = static_cast<int>(font->properties.size());
    info.props = font->properties.empty() ? nullptr : font->properties.data();
    info.isStringProp = font->isStringProperty.empty() ? nullptr : font->isStringProperty.data();
}

void FinishFont(Connection *c, Blocked *b) {
    ServerFont *font = b->font;
    for (std::size_t i = 0; i < font->glyphs.size(); ++i) {
        font->glyphs[i].bits = font->exists[i] && font->bitsOffset[i] < font->bits.size()
                                   ? font->bits.data() + font->bitsOffset[i]
                                   : nullptr;
    }
    FillInfo(font);
    FontRec &record = font->record;
    record.refcnt = 0;
    record.bit = kMostSignificantFirst;
    record.byte = kMostSignificantFirst;
    record.glyph = 1;
    record.scan = 1;
    record.format = fs::kGlyphFormat;
    record.get_glyphs = GetGlyphs;
    record.get_metrics = GetMetrics;
    record.unload_font = UnloadNothing;
    record.unload_glyphs = nullptr;
    record.fpe = reinterpret_cast<FontPathElementPtr>(c->element);
    record.fpePrivate = font;
    record.maxPrivate = -1;
    record.devPrivates = nullptr;
    Complete(c, b);
}

// The information of a font being opened: room for its glyphs and one pair of queries (the
// metrics, then the images) per row.
bool StartGlyphQueries(Connection *c, Blocked *b, const fs::FontInfo &info) {
    ServerFont *font = b->font;
    font->info = info;
    font->rows = info.lastRow - info.firstRow + 1;
    font->columns = info.lastCol - info.firstCol + 1;
    const std::size_t count = static_cast<std::size_t>(font->rows) *
                              static_cast<std::size_t>(font->columns);
    font->glyphs.assign(count, CharInfoRec{});
    font->exists.assign(count, false);
    font->bitsOffset.assign(count, 0);
    b->rowsLeft = font->rows;
    for (int row = info.firstRow; row <= info.lastRow; ++row) {
        for (std::uint8_t opcode : {fs::kQueryXExtents16, fs::kQueryXBitmaps16}) {
            fs::AppendRowQuery(c->output, opcode, font->fontId, static_cast<std::uint8_t>(row),
                               info.firstCol, info.lastCol);
            Pending p{Send(c), opcode, b};
            p.row = static_cast<std::uint8_t>(row);
            p.expected = static_cast<std::size_t>(font->columns);
            c->pending.push_back(p);
        }
    }
    return true;
}

void TakeExtents(Blocked *b, const Pending &p, const std::vector<fs::CharInfo> &extents) {
    ServerFont *font = b->font;
    const std::size_t base = static_cast<std::size_t>(p.row - font->info.firstRow) *
                             static_cast<std::size_t>(font->columns);
    for (std::size_t i = 0; i < extents.size(); ++i) {
        SetMetrics(font->glyphs[base + i].metrics, extents[i]);
        font->exists[base + i] = !IsEmptyGlyph(font->glyphs[base + i].metrics);
    }
}

// Copies one part of a row's glyph images; false when an image does not have the size its
// metrics give.
bool TakeImages(Blocked *b, Pending &p, const fs::BitmapsPart &part) {
    ServerFont *font = b->font;
    if (part.offsets.size() > p.expected - p.received) {
        return false;
    }
    const std::size_t base = static_cast<std::size_t>(p.row - font->info.firstRow) *
                             static_cast<std::size_t>(font->columns);
    for (std::size_t i = 0; i < part.offsets.size(); ++i) {
        const std::size_t index = base + p.received + i;
        const xCharInfo &m = font->glyphs[index].metrics;
        const std::int64_t width = std::int64_t{m.rightSideBearing} - m.leftSideBearing;
        const std::int64_t height = std::int64_t{m.ascent} + m.descent;
        const std::int64_t expected =
            width > 0 && height > 0 && font->exists[index] ? (width + 7) / 8 * height : 0;
        const auto [position, length] = part.offsets[i];
        if (static_cast<std::int64_t>(length) != expected &&
            !(expected == 0 || (length == 0 && !font->exists[index]))) {
            return false;
        }
        if (expected == 0 || length == 0) {
            continue;
        }
        if (font->bits.size() + length > kMaximumFontImages) {
            return false;
        }
        font->bitsOffset[index] = font->bits.size();
        font->bits.insert(font->bits.end(), part.images + position,
                          part.images + position + length);
    }
    p.received += part.offsets.size();
    return true;
}

// ---- answers ----

int StatusOfError(const fs::Message &m) {
    return m.data1 == 9 ? FontStatusAllocError : FontStatusBadFontName;
}

// Handles one reply or error for the oldest pending request. False: the connection cannot go
// on (the answer does not fit the request).
bool Answer(Connection *c, const fs::Message &m) {
    if (c->pending.empty() || c->pending.front().sequence != m.sequence) {
        // Errors of requests without replies (a catalogue the server lacks, a font it already
        // closed) are of no interest; any other answer is out of step.
        return m.type == fs::kError;
    }
    Pending &p = c->pending.front();
    if (m.type == fs::kReply && ++p.replies > ReplyLimit(p)) {
        return false;
    }
    Blocked *b = p.blocked;
    bool finished = true; // the pending request is answered in full
    const bool live = b != nullptr && b->state == BlockedState::Waiting;
    if (m.type == fs::kError) {
        if (live) {
            Fail(c, b, StatusOfError(m));
        }
        c->pending.pop_front();
        return true;
    }
    switch (p.opcode) {
    case fs::kOpenBitmapFont: {
        fs::OpenBitmapFontReply reply{};
        if (!fs::ParseOpenBitmapFontReply(m, &reply)) {
            return false;
        }
        if (live) {
            b->font->cachable = reply.cachable;
        }
        break;
    }
    case fs::kQueryXInfo: {
        fs::FontInfo info;
        if (!fs::ParseQueryXInfoReply(m, &info)) {
            return false;
        }
        if (live) {
            c->pending.pop_front();
            return StartGlyphQueries(c, b, info);
        }
        break;
    }
    case fs::kQueryXExtents16: {
        std::vector<fs::CharInfo> extents;
        if (!fs::ParseQueryXExtentsReply(m, p.expected, &extents)) {
            return false;
        }
        if (live) {
            TakeExtents(b, p, extents);
        }
        break;
    }
    case fs::kQueryXBitmaps16: {
        fs::BitmapsPart part{};
        if (!fs::ParseQueryXBitmapsReply(m, &part) ||
            part.offsets.size() > p.expected - p.received) {
            return false;
        }
        if (live) {
            if (!TakeImages(b, p, part)) {
                return false;
            }
        } else {
            p.received += part.offsets.size();
        }
        finished = p.received == p.expected;
        if (finished && live && --b->rowsLeft == 0) {
            c->pending.pop_front();
            FinishFont(c, b);
            return true;
        }
        break;
    }
    case fs::kListFonts: {
        std::vector<std::string> names;
        std::uint32_t hint = 0;
        if (!fs::ParseListFontsReply(m, &names) || m.size < 12) {
            return false;
        }
        hint = (std::uint32_t{m.bytes[8]} << 24) | (std::uint32_t{m.bytes[9]} << 16) |
               (std::uint32_t{m.bytes[10]} << 8) | m.bytes[11];
        if (live) {
            for (std::string &name : names) {
                if (b->names.size() < b->maximumNames) {
                    b->names.push_back(std::move(name));
                }
            }
        }
        finished = hint == 0;
        if (finished && live) {
            c->pending.pop_front();
            Complete(c, b);
            return true;
        }
        break;
    }
    case fs::kListFontsWithXInfo: {
        fs::FontWithInfo entry;
        if (!fs::ParseListFontsWithXInfoReply(m, &entry)) {
            return false;
        }
        finished = entry.last;
        if (live && !entry.last && b->entries.size() < b->maximumNames) {
            b->listingBytes += m.size;
            if (b->listingBytes > kMaximumListing) {
                return false;
            }
            b->entries.push_back(std::move(entry));
        }
        if (finished && live) {
            c->pending.pop_front();
            Complete(c, b);
            return true;
        }
        break;
    }
    default:
        return false;
    }
    if (finished) {
        c->pending.pop_front();
    }
    return true;
}

// Takes every whole message in the input; false when the connection must be dropped.
bool ProcessInput(Connection *c) {
    std::size_t used = 0;
    if (c->state == ConnectionState::Setup) {
        std::size_t consumed = 0;
        switch (fs::ParseConnectionSetup(c->input.data(), c->input.size(), &consumed)) {
        case fs::Parse::NeedMore:
            return true;
        case fs::Parse::Refused:
            ConnectFailed(c, "connection refused by the font server");
            return true;
        case fs::Parse::Malformed:
            return false;
        case fs::Parse::Done:
            break;
        }
        used = consumed;
        c->state = ConnectionState::Ready;
    }
    while (c->state == ConnectionState::Ready) {
        fs::Message m{};
        const fs::Parse parse = fs::NextMessage(c->input.data() + used, c->input.size() - used, &m);
        if (parse == fs::Parse::NeedMore) {
            break;
        }
        if (parse != fs::Parse::Done) {
            return false;
        }
        used += m.size;
        if (m.type == fs::kEvent) {
            continue;
        }
        if (m.type != fs::kReply && m.type != fs::kError) {
            return false;
        }
        if (!Answer(c, m)) {
            return false;
        }
    }
    c->input.erase(c->input.begin(), c->input.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

// Looks at the socket without waiting: finishes a connect, sends, reads and handles answers,
// and gives up on a font server that stayed silent too long.
void Service(Connection *c) {
    if (c->socket == INVALID_SOCKET) {
        return;
    }
    if (c->state == ConnectionState::Connecting) {
        fd_set writable{};
        FD_ZERO(&writable);
        FD_SET(c->socket, &writable);
        timeval now{};
        if (select(0, nullptr, &writable, nullptr, &now) > 0) {
            int error = 0;
            int size = sizeof error;
            if (getsockopt(c->socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                           &size) != 0 ||
                error != 0) {
                ConnectFailed(c, "cannot connect");
                return;
            }
            c->state = ConnectionState::Setup;
            RefreshDeadline(c);
        }
    }
    if (c->state == ConnectionState::Setup || c->state == ConnectionState::Ready) {
        if (!Flush(c, c->prefix) ||
            (c->state == ConnectionState::Ready && !Flush(c, c->output))) {
            Drop(c, "write failed");
            return;
        }
        for (int round = 0; round < 64; ++round) {
            const std::size_t old = c->input.size();
            c->input.resize(old + kReadChunk);
            const int got = recv(c->socket, reinterpret_cast<char *>(c->input.data() + old),
                                 static_cast<int>(kReadChunk), 0);
            if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
                c->input.resize(old);
                break;
            }
            if (got <= 0) {
                c->input.resize(old);
                Drop(c, got == 0 ? "closed by the font server" : "read failed");
                return;
            }
            c->input.resize(old + static_cast<std::size_t>(got));
            RefreshDeadline(c);
            if (!ProcessInput(c)) {
                Drop(c, "malformed answer");
                return;
            }
            if (c->socket == INVALID_SOCKET) {
                return;
            }
        }
        if (c->state == ConnectionState::Ready && !Flush(c, c->output)) {
            Drop(c, "write failed");
            return;
        }
    }
    if (NeedsAnswer(c)) {
        if (TickIsAtOrBefore(c->deadline, GetTickCount())) {
            if (c->state == ConnectionState::Ready) {
                Drop(c, "no answer");
            } else {
                ConnectFailed(c, "no answer to the connection");
            }
            return;
        }
    }
    UpdateWakeup(c);
}

// Sends what can be sent now. A failure is left to the next look at the socket, which drops
// the connection and fails the requests then asleep.
void SendNow(Connection *c) {
    if (c->state == ConnectionState::Ready) {
        (void)Flush(c, c->output);
    }
    UpdateWakeup(c);
}

// A new request of a client: the connection is made when there is none. An idle connection
// is looked at first, so one the font server closed meanwhile is made again.
Blocked *NewBlocked(Connection *c, void *client, BlockedKind kind) {
    if (c->state == ConnectionState::Ready && c->pending.empty()) {
        Service(c);
    }
    if (!EnsureConnection(c)) {
        return nullptr;
    }
    auto b = std::make_unique<Blocked>();
    b->kind = kind;
    b->client = client;
    Blocked *raw = b.get();
    c->blocked.push_back(std::move(b));
    if (c->pending.empty()) {
        RefreshDeadline(c);
    }
    return raw;
}

Blocked *FindBlocked(Connection *c, void *client, BlockedKind kind) {
    for (const std::unique_ptr<Blocked> &b : c->blocked) {
        if (b->client == client && b->kind == kind && !b->handedOut) {
            return b.get();
        }
    }
    return nullptr;
}

bool Owns(Connection *c, const Blocked *b) {
    return std::any_of(c->blocked.begin(), c->blocked.end(),
                       [b](const std::unique_ptr<Blocked> &p) { return p.get() == b; });
}

// ---- the element operations ----

int NameCheck(const char *name) {
    return std::strncmp(name, "tcp/", 4) == 0 ? 1 : 0;
}

// "tcp/host:port" with an optional "/catalogue+catalogue..."
bool ParseName(const char *name, Connection *c) {
    std::string rest(name + 4);
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        std::string list = rest.substr(slash + 1);
        rest.resize(slash);
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t plus = std::min(list.find('+', start), list.size());
            if (plus > start) {
                if (plus - start > 255 || c->catalogues.size() == 255) {
                    return false;
                }
                c->catalogues.push_back(list.substr(start, plus - start));
            }
            start = plus + 1;
        }
    }
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
        return false;
    }
    unsigned long port = 0;
    for (std::size_t i = colon + 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') {
            return false;
        }
        port = port * 10 + static_cast<unsigned long>(rest[i] - '0');
        if (port > 65535) {
            return false;
        }
    }
    if (port == 0) {
        return false;
    }
    c->host = rest.substr(0, colon);
    c->port = static_cast<std::uint16_t>(port);
    return true;
}

int InitElement(FontPathElement *element) {
    auto *c = new (std::nothrow) Connection;
    if (c == nullptr) {
        return FontStatusAllocError;
    }
    if (!ParseName(element->name, c)) {
        delete c;
        return FontStatusBadFontPath;
    }
    c->element = element;
    element->devPrivate = c;
    connections.push_back(c);
    bool usable = EnsureConnection(c);
    if (usable && c->state == ConnectionState::Connecting) {
        // A font server on this host, or a host that refuses at once, settles the connect
        // within milliseconds: waiting that long lets an element no font server serves be
        // refused, as users expect. A slower host is waited for in the background.
        fd_set writable{};
        FD_ZERO(&writable);
        FD_SET(c->socket, &writable);
        timeval settle{0, kSettleMicroseconds};
        (void)select(0, nullptr, &writable, nullptr, &settle);
        Service(c);
        usable = c->state != ConnectionState::Idle;
    }
    if (!usable) {
        connections.pop_back();
        element->devPrivate = nullptr;
        delete c;
        return FontStatusBadFontPath;
    }
    return FontStatusSuccessful;
}

int ResetElement(FontPathElement *) {
    // The connection is kept; a broken one is made again by the next request.
    return FontStatusSuccessful;
}

int FreeElement(FontPathElement *element) {
    Connection *c = ConnectionOf(element);
    if (c == nullptr) {
        return FontStatusSuccessful;
    }
    Drop(c, "font path element freed");
    while (!c->blocked.empty()) {
        RemoveBlocked(c, c->blocked.back().get());
    }
    if (c->listed) {
        RemoveFontServerWakeup(element, FontServerBlockHandler, false);
    }
    connections.erase(std::find(connections.begin(), connections.end(), c));
    element->devPrivate = nullptr;
    delete c;
    return FontStatusSuccessful;
}

int OpenServerFont(void *client, FontPathElement *element, unsigned long, const char *name,
             int nameLength, std::uint32_t, std::uint32_t, unsigned long, LibraryFont **font,
             char **, LibraryFont *) {
    Connection *c = ConnectionOf(element);
    if (Blocked *b = FindBlocked(c, client, BlockedKind::Open)) {
        if (b->state == BlockedState::Waiting) {
            return FontStatusSuspended;
        }
        int status = b->status;
        if (b->state == BlockedState::Done) {
            ServerFont *opened = b->font;
            b->font = nullptr;
            *font = reinterpret_cast<LibraryFont *>(&opened->record);
            status = FontStatusSuccessful;
        }
        RemoveBlocked(c, b);
        UpdateWakeup(c);
        return status;
    }
    if (nameLength <= 0 || nameLength > 255) {
        return FontStatusBadFontName;
    }
    Blocked *b = NewBlocked(c, client, BlockedKind::Open);
    if (b == nullptr) {
        return FontStatusBadFontName;
    }
    b->font = new (std::nothrow) ServerFont{};
    if (b->font == nullptr) {
        RemoveBlocked(c, b);
        return FontStatusAllocError;
    }
    b->font->fontId = c->nextFontId;
    b->font->connectionSerial = c->serial;
    c->nextFontId = c->nextFontId >= 0x1fffffffu ? 1 : c->nextFontId + 1;
    fs::AppendOpenBitmapFont(c->output, b->font->fontId, name,
                             static_cast<std::size_t>(nameLength));
    c->pending.push_back(Pending{Send(c), fs::kOpenBitmapFont, b});
    fs::AppendFontRequest(c->output, fs::kQueryXInfo, b->font->fontId);
    c->pending.push_back(Pending{Send(c), fs::kQueryXInfo, b});
    SendNow(c);
    return FontStatusSuspended;
}

void CloseServerFont(FontPathElement *element, LibraryFont *libraryFont) {
    auto *font = reinterpret_cast<ServerFont *>(libraryFont);
    if (Connection *c = ConnectionOf(element)) {
        SendCloseFont(c, font);
        SendNow(c);
    }
    FreeServerFont(font);
}

// Sends the client's listing request, its wait a blocked entry of the kind (expected as the
// pending request counts it): suspended while the replies are awaited; a bad font name for bad
// arguments or without memory.
int SendListing(Connection *c, void *client, BlockedKind kind, std::uint8_t opcode,
                const char *pattern, int length, int maximumNames, std::size_t expected) {
    if (length < 0 || length > 65535 || maximumNames <= 0) {
        return FontStatusBadFontName;
    }
    Blocked *b = NewBlocked(c, client, kind);
    if (b == nullptr) {
        return FontStatusBadFontName;
    }
    b->maximumNames = static_cast<unsigned>(maximumNames);
    fs::AppendListFonts(c->output, opcode, static_cast<std::uint32_t>(maximumNames), pattern,
                        static_cast<std::size_t>(length));
    Pending p{Send(c), opcode, b};
    p.expected = expected;
    c->pending.push_back(p);
    SendNow(c);
    return FontStatusSuspended;
}

int ListServerFonts(void *client, FontPathElement *element, const char *pattern, int length,
              int maximumNames, FontNameList *names) {
    Connection *c = ConnectionOf(element);
    if (Blocked *b = FindBlocked(c, client, BlockedKind::List)) {
        if (b->state == BlockedState::Waiting) {
            return FontStatusSuspended;
        }
        int status = b->status;
        if (b->state == BlockedState::Done) {
            status = FontStatusSuccessful;
            for (const std::string &name : b->names) {
                if (!AddFontNameListName(names, name.data(), static_cast<int>(name.size()))) {
                    status = FontStatusAllocError;
                    break;
                }
            }
        }
        RemoveBlocked(c, b);
        UpdateWakeup(c);
        return status;
    }
    return SendListing(c, client, BlockedKind::List, fs::kListFonts, pattern, length, maximumNames,
                       0);
}

int StartListWithInfo(void *client, FontPathElement *element, const char *pattern, int length,
                      int maximumNames, void **privateData) {
    Connection *c = ConnectionOf(element);
    if (Blocked *b = FindBlocked(c, client, BlockedKind::ListWithInfo)) {
        if (b->state == BlockedState::Waiting) {
            return FontStatusSuspended;
        }
        if (b->state == BlockedState::Done) {
            b->handedOut = true;
            *privateData = b;
            return FontStatusSuccessful;
        }
        const int status = b->status;
        RemoveBlocked(c, b);
        UpdateWakeup(c);
        return status;
    }
    // A reply for each font, up to the most asked for, and the last.
    return SendListing(c, client, BlockedKind::ListWithInfo, fs::kListFontsWithXInfo, pattern,
                       length, maximumNames, static_cast<std::size_t>(maximumNames));
}

int ListNextWithInfo(void *, FontPathElement *element, char **name, int *nameLength,
                     LibraryFontInfo **info, int *remaining, void *privateData) {
    Connection *c = ConnectionOf(element);
    auto *b = static_cast<Blocked *>(privateData);
    if (b == nullptr || !Owns(c, b)) {
        return FontStatusBadFontName;
    }
    if (b->entries.empty()) {
        RemoveBlocked(c, b);
        UpdateWakeup(c);
        return FontStatusBadFontName;
    }
    b->current = std::move(b->entries.front());
    b->entries.pop_front();
    // A font record only to compute the information the core reads.
    ServerFont scratch{};
    scratch.info = b->current.info;
    FillInfo(&scratch);
    auto *out = reinterpret_cast<FontInfoRec *>(*info);
    *out = scratch.record.info;
    out->props = nullptr;
    out->isStringProp = nullptr;
    out->nprops = 0;
    const std::size_t count = scratch.properties.size();
    if (count > 0) {
        out->props = static_cast<FontPropRec *>(std::malloc(count * sizeof(FontPropRec)));
        out->isStringProp = static_cast<char *>(std::malloc(count));
        if (out->props == nullptr || out->isStringProp == nullptr) {
            std::free(out->props);
            std::free(out->isStringProp);
            out->props = nullptr;
            out->isStringProp = nullptr;
            return FontStatusAllocError;
        }
        std::memcpy(out->props, scratch.properties.data(), count * sizeof(FontPropRec));
        std::memcpy(out->isStringProp, scratch.isStringProperty.data(), count);
        out->nprops = static_cast<int>(count);
    }
    *name = b->current.name.data();
    *nameLength = static_cast<int>(b->current.name.size());
    *remaining = static_cast<int>(std::min<std::size_t>(b->entries.size(), 0x7fffffff));
    return FontStatusSuccessful;
}

int WakeupElement(FontPathElement *element) {
    if (Connection *c = ConnectionOf(element)) {
        Service(c);
    }
    return FontStatusSuccessful;
}

void ClientDied(void *client, FontPathElement *element) {
    Connection *c = ConnectionOf(element);
    if (c == nullptr) {
        return;
    }
    for (std::size_t i = c->blocked.size(); i-- > 0;) {
        Blocked *b = c->blocked[i].get();
        if (b->client != client) {
            continue;
        }
        if (b->state == BlockedState::Waiting) {
            b->client = nullptr; // finished in the background, then thrown away
        } else {
            RemoveBlocked(c, b);
        }
    }
    UpdateWakeup(c);
}

const FontPathElementFunctions fontServerType = {
    .version = 1,
    .NameCheck = NameCheck,
    .InitElement = InitElement,
    .FreeElement = FreeElement,
    .ResetElement = ResetElement,
    .OpenElementFont = OpenServerFont,
    .CloseElementFont = CloseServerFont,
    .ListElementFonts = ListServerFonts,
    .StartListFontsWithInfo = StartListWithInfo,
    .ListNextFontWithInfo = ListNextWithInfo,
    .WakeupElement = WakeupElement,
    .ClientDied = ClientDied,
    .LoadGlyphs = nullptr,
    .StartListFontsAndAliases = nullptr,
    .ListNextFontOrAlias = nullptr,
    .SetPathHook = nullptr,
};

} // namespace

const FontPathElementFunctions *FontServerElementType() {
    return &fontServerType;
}
