// The reader of .fon files: a 16-bit New Executable module whose FONT resources hold raster
// fonts in the Windows 2.0 or 3.0 layout. Everything the file says about sizes and offsets is
// checked against the file before it is used; a malformed file gives no fonts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/raster_font.h"

namespace platform {

// The raster fonts of a module, in resource order. Empty when the file is not such a module,
// holds no raster FONT resource, or any resource is malformed. With a source (the file's path)
// the fonts' glyph images are left in the file, read from it when each font first draws;
// without one they are decoded now.
std::vector<RasterFontRef> ReadFonFile(std::span<const std::uint8_t> file,
                                       std::shared_ptr<const std::string> source = nullptr);

// One FONT resource (the FNT layout); null when it is malformed or not a raster font.
RasterFontRef ReadFntResource(std::span<const std::uint8_t> resource);

} // namespace platform
