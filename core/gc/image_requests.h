// The image requests (PutImage, GetImage) with their swapped entries, and DoGetImage, which the
// low-bandwidth extension also calls.
#pragma once

#include <cstdint>

#include "core/client.h"

int ProcPutImage(ClientPtr client);
int ProcGetImage(ClientPtr client);
void SGetImageReply(ClientPtr client, int size, void *reply);

// The bytes of one row of width pixels in a ZPixmap image of the depth: the depth's pixmap
// padding, except that depth 24 stored at 24 bits per pixel packs its pixels (rows rounded up
// to 32 bits).
[[nodiscard]] std::uint64_t ZPixmapRowBytes(std::uint64_t width, int depth);

// Checks the request's values, then answers with the image: format 1 XYPixmap or 2 ZPixmap.
// Without result the reply header is written and the screen's GetImage streams the data to
// the client. With result, one ServerAlloc'd block (32-byte reply then the data) is handed
// back in *result for the caller to free, and *resultBytes holds its size. Returns Success
// or the error (errorValue set).
[[nodiscard]] int DoGetImage(ClientPtr client, int format, XID drawableId, int x, int y,
                             int width, int height, std::uint32_t planeMask,
                             std::uint8_t **result, std::uint64_t *resultBytes);
