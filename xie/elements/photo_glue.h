// The run-time half of the photo import and export elements (ImportClientPhoto, ImportPhotomap,
// ExportClientPhoto, ExportPhotomap): their analyse routines, the uncompressed decode and encode
// loops, the pass-through paths, and the fax, PackBits and JPEG element glue they install; with
// the helpers these files share (band masks of the consumers, the decode description an import
// reads, the DecodeNotify and ExportAvailable events).
#pragma once

#include <cstdint>
#include <cstring>

#include "wire/xie.h"
#include "xie/protocol/xie_protocol.h"

// Element types.
constexpr std::uint16_t ELEMENT_IMPORT_CLIENT_PHOTO = 2;
constexpr std::uint16_t ELEMENT_IMPORT_PHOTOMAP = 7;
constexpr std::uint16_t ELEMENT_EXPORT_CLIENT_PHOTO = 31;
constexpr std::uint16_t ELEMENT_EXPORT_PHOTOMAP = 36;

// Decode and encode technique numbers.
constexpr std::uint16_t TECHNIQUE_UNCOMPRESSED_SINGLE = 2;
constexpr std::uint16_t TECHNIQUE_UNCOMPRESSED_TRIPLE = 3;
constexpr std::uint16_t TECHNIQUE_JPEG_BASELINE = 10;

// Analyse routines (AnalyzeTable).
int AnalyzeImportClientPhoto(PhotofloPtr flo, ElementPtr element);
int AnalyzeImportPhotomap(PhotofloPtr flo, ElementPtr element);
int AnalyzeExportClientPhoto(PhotofloPtr flo, ElementPtr element);
int AnalyzeExportPhotomap(PhotofloPtr flo, ElementPtr element);

// ExportPhotomap with encode technique 1: picks the stored form and completes the element's
// encoding; 1, or 0 after recording a flo error (FloTechnique when no form can be chosen).
int ChooseServerEncoding(PhotofloPtr flo, ElementPtr element);

// Bit b set when some consumer takes band b of the element as pixels (a class below 32).
[[nodiscard]] std::uint8_t BandsNeedingDecode(const ElementDef *element);
// Bit b set when some consumer takes band b as the encoded stream (class 128).
[[nodiscard]] std::uint8_t BandsToForward(const ElementDef *element);

// What an encoded import reads: the decode technique, its parameter bytes (null when none)
// and the element's notify flag.
struct PhotoDecodeSource {
    std::uint16_t technique;
    const std::uint8_t *params;
    std::uint16_t length; // bytes
    std::uint8_t notify;
    PhotomapRec *map; // ImportPhotomap's photomap, else null
};
[[nodiscard]] PhotoDecodeSource DecodeSourceOf(ElementPtr element);

// A technique's parameter block as its wire structure (generated in "wire/xie.h"); false when
// the block is shorter than the structure.
template <typename T>
[[nodiscard]] bool ReadTechniqueParams(const std::uint8_t *params, std::uint16_t length, T *out) {
    if (params == nullptr || length < sizeof(T)) {
        return false;
    }
    std::memcpy(out, params, sizeof(T));
    return true;
}

// DecodeNotify (when notify is set): band, technique, the width and the lines decoded.
void SendDecodeNotify(PhotofloPtr flo, ElementPtr element, std::uint8_t band,
                      std::uint16_t technique, std::uint32_t width, std::uint32_t height,
                      bool aborted);
// Ends an encoded output band: an empty final strip when nothing was sent, the band marked final
// and complete. False, with FloAlloc recorded, when the empty strip cannot be made.
[[nodiscard]] bool EndOutputBand(PhotofloPtr flo, RuntimePtr rt, BandPtr out);
// ExportAvailable for each band whose data-available bit appeared since before (the mask
// before the activate), by the element's notify value.
void SendNewExportAvailable(PhotofloPtr flo, ElementPtr element, std::uint8_t before);
// The notify byte of an ExportClientPhoto (0 for an ExportPhotomap).
[[nodiscard]] std::uint8_t ExportNotify(const ElementDef *element);

// The encode technique and parameters of an export (its EncodePrivate).
struct PhotoEncodeTarget {
    std::uint16_t technique;
    const std::uint8_t *params;
    std::uint16_t length; // bytes
};
[[nodiscard]] PhotoEncodeTarget EncodeTargetOf(ElementPtr element);

// The fax and PackBits glue (decode for both imports, encode for both exports).
void InstallFaxDecode(ElementPtr element);
void InstallFaxEncode(ElementPtr element);
// The JPEG glue.
void InstallJpegDecode(ElementPtr element);
void InstallJpegEncode(ElementPtr element);
