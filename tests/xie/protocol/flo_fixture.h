// A synthetic client-data flo for the XIE protocol tests and the flo benchmark: an ImportClient
// element (type 1) and an ExportClient element (type 3) of one stream band, with element routines
// that pass every byte from the client through to the export.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/protocol/extension.h"
#include "core/resources/resource.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_extension.h"
#include "xie/protocol/xie_protocol.h"

namespace flo_fixture {

constexpr std::uint16_t ImportType = 1;
constexpr std::uint16_t ExportType = 3;

// Defines an element of either type, with client data of UnitSize-byte units.
template <std::uint8_t UnitSize>
ElementPtr DefineClientElement(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    wire::xie::Flo header;
    std::memcpy(&header, bytes, sizeof header);
    ElementPtr element = AllocElementDef(1, sizeof header, 0);
    if (element == nullptr) {
        (void)RecordFloError(flo, tag, header.elemType, xieErrNoFloAlloc);
        return nullptr;
    }
    std::memcpy(element->raw, bytes, sizeof header);
    element->inputs[0].bands = 1;
    element->inputs[0].format[0].pixelClass = STREAM;
    element->format[0].pixelClass = STREAM;
    element->bands = 1;
    element->unitSize[0] = UnitSize;
    if (header.elemType == ImportType) {
        element->flags |= ELEMENT_IMPORT | ELEMENT_IMPORT_CLIENT; // its input is the client
    } else {
        element->inputs[0].srcTag = 1;
        element->flags |= ELEMENT_EXPORT | ELEMENT_EXPORT_CLIENT;
    }
    return element;
}

inline int Create(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 0, false, false);
}
inline int InitImport(PhotofloPtr flo, ElementPtr element) {
    if (!InitReceptors(flo, element, 0, 1) || !InitEmitter(flo, element, 0, -1)) {
        return 0;
    }
    element->runtime->receptor[0].forward = 1; // consumed strips go on, re-blocked
    return 1;
}
inline int InitExport(PhotofloPtr flo, ElementPtr element) {
    return InitReceptors(flo, element, 0, 1) && InitEmitter(flo, element, 0, -1);
}
// Consumes everything held: the strip manager passes it on.
inline int ActivateImport(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    BandRec *band = &rt->receptor[0].band[0];
    band->current = band->maxGlobal;
    flo->stripVec->freeInput(flo, rt, band);
    if (band->final != 0 && StripListEmpty(&band->stripList)) {
        flo->stripVec->disableOutputBand(flo, rt, &rt->emitter[0]);
    }
    return 1;
}
// Keeps every strip that arrives for the client.
inline int ActivateExport(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    BandRec *band = &rt->receptor[0].band[0];
    while (!StripListEmpty(&band->stripList)) {
        DataStrip *strip = band->stripList.flink;
        UnlinkStrip(strip);
        band->available -= strip->length;
        band->current = strip->end + 1;
        const bool final = strip->final != 0;
        strip->format = &element->format[0];
        flo->stripVec->forwardStrip(flo, rt, &rt->emitter[0], strip);
        (void)FreeStrip(flo, strip);
        if (final) {
            flo->stripVec->disableInputBand(flo, rt, band, true);
            break;
        }
    }
    rt->receptor[0].ready = 0;
    return 1;
}
inline int Reset(PhotofloPtr, ElementPtr element) {
    ResetReceptors(element);
    ResetEmitter(element);
    return 1;
}
inline int Destroy(PhotofloPtr, ElementPtr element) {
    element->runtime = static_cast<ElementRuntime *>(XieFree(element->runtime));
    element->ops = ElementOps{};
    return 1;
}
inline int AnalyzeImport(PhotofloPtr, ElementPtr element) {
    element->ops = ElementOps{Create, InitImport, ActivateImport, nullptr, Reset, Destroy};
    return 1;
}
inline int AnalyzeExport(PhotofloPtr, ElementPtr element) {
    element->ops = ElementOps{Create, InitExport, ActivateExport, nullptr, Reset, Destroy};
    return 1;
}

// The server client of a flo request test and the XIE extension with the two element types of
// this fixture. Begin makes the server client (with no extension yet); Install starts the
// extension and registers the types; End undoes both, after the test's own clients are gone,
// and returns how many XIE blocks were left behind.
class XieServer {
  public:
    [[nodiscard]] bool Begin() {
        baseline_ = XieAllocCount();
        server_ = ClientRec{};
        clients[0] = &server_;
        serverClient = &server_;
        const bool made = InitClientResources(serverClient);
        CloseDownExtensions();
        return made;
    }
    void Install(ElementDefineProc define, ElementAnalyzeProc importAnalyze,
                 ElementAnalyzeProc exportAnalyze) {
        XieExtensionInit();
        ElementTable[ImportType] = define;
        ElementTable[ExportType] = define;
        AnalyzeTable[ImportType] = importAnalyze;
        AnalyzeTable[ExportType] = exportAnalyze;
    }
    [[nodiscard]] std::int64_t End() {
        ElementTable[ImportType] = BadElementType;
        ElementTable[ExportType] = BadElementType;
        AnalyzeTable[ImportType] = nullptr;
        AnalyzeTable[ExportType] = nullptr;
        CloseDownExtensions();
        FreeAllResources();
        clients[0] = nullptr;
        serverClient = nullptr;
        return static_cast<std::int64_t>(XieAllocCount()) - baseline_;
    }

  private:
    ClientRec server_{};
    std::uint32_t baseline_ = 0;
};

} // namespace flo_fixture
