// Option negotiation of a proxy link: the options LbxStartProxy offers, the answers the server
// gives, and the LbxOptions record they leave behind.
#pragma once

#include <cstdint>
#include <span>

#include <winsock.h>

// The entry set of a stream-compression method (the "XC-ZLIB" layer). open is null when no
// stream method was chosen; the entries are filled by the method's selector.
struct LbxStreamOps {
    void *(*open)(SOCKET socket, int level);
    int level;
    bool (*preload)(void *stream, const std::uint8_t *data, int count);
    bool (*inputPending)(void *stream);
    int (*flush)(void *stream);
    int (*read)(void *stream, std::uint8_t *buffer, int count);
    int (*writev)(void *stream, const void *data, int count);
    void (*compressionOn)(void *stream);
    void (*compressionOff)(void *stream);
    void (*close)(void *stream);
};

// A bitmap compression method of the server: its coder in both directions (the shapes of
// LbxFaxG42DEncode and LbxFaxG42DDecode, lbx/fax.h).
struct LbxBitmapCompMethod {
    const char *methodName;
    int methodOpcode; // the value requests use for it
    int (*compress)(std::span<std::uint8_t> image, std::span<std::uint8_t> output, int width,
                    int stride, bool reverse, long *outLength);
    long (*decompress)(std::span<const std::uint8_t> coded, std::span<std::uint8_t> output,
                       int width, int stride, bool reverse);
};

constexpr int LbxMaximumOfferedMethods = 255;

struct LbxOptions {
    int nopts;            // options answered; 255 when negotiation failed
    int proxyDeltaN;      // input cache entries (requests from the proxy)
    int proxyDeltaMaxLen; // bytes
    int serverDeltaN;     // output cache entries (replies and events)
    int serverDeltaMaxLen;
    LbxStreamOps streamOps; // open is null: no stream compression
    int numBitmapCompMethods;
    std::uint8_t bitmapCompMethods[LbxMaximumOfferedMethods]; // indexes in LbxBitmapMethods
    int numPixmapCompMethods; // always 0: the server has no pixmap method
    bool useTags;
    bool squish;
};

// The server's bitmap methods, and how many.
extern const LbxBitmapCompMethod LbxBitmapMethods[];
extern const int LbxNumBitmapMethods;

// Zeroes the record and sets the defaults: both caches 16 entries of 64 bytes, no stream
// compression, no image method, squishing and tags on.
void LbxInitOptions(LbxOptions *options);
// Parses the option list of LbxStartProxy (length bytes) into options and writes the answers
// to reply (at most replyCapacity bytes): the bytes written, or -1 for a malformed list (the
// record may then hold part of the list; the caller starts again from the defaults).
[[nodiscard]] int LbxParseOptions(LbxOptions *options, const std::uint8_t *list, int length,
                                  std::uint8_t *reply, int replyCapacity);
