// Photoflo construction: the flo record and its element definitions, linking into execution
// order, modification and preparation; the flo error record and its recorders; the XIE errors
// and the flo event as sent.
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/protocol/byte_order.h"
#include "core/protocol/extension.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/time.h"
#include "os/io.h"
#include "xie/elements/element_define.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

// The definition routine of each element type (xie/elements); entry 0 refuses the element.
ElementDefineProc ElementTable[XIE_ELEMENT_TYPES] = {
    BadElementType,
    DefineImportClientLUT,
    DefineImportClientPhoto,
    DefineImportClientROI,
    DefineImportDrawable,
    DefineImportDrawablePlane,
    DefineImportLUT,
    DefineImportPhotomap,
    DefineImportROI,
    DefineArithmetic,
    DefineBandCombine,
    DefineBandExtract,
    DefineBandSelect,
    DefineBlend,
    DefineCompare,
    DefineConstrain,
    DefineConvertFromIndex,
    DefineConvertFromRGB,
    DefineConvertToIndex,
    DefineConvertToRGB,
    DefineConvolve,
    DefineDither,
    DefineGeometry,
    DefineLogical,
    DefineMatchHistogram,
    DefineMath,
    DefinePasteUp,
    DefinePoint,
    DefineUnconstrain,
    DefineExportClientHistogram,
    DefineExportClientLUT,
    DefineExportClientPhoto,
    DefineExportClientROI,
    DefineExportDrawable,
    DefineExportDrawablePlane,
    DefineExportLUT,
    DefineExportPhotomap,
    DefineExportROI,
};

namespace {

wire::xie::Flo ReadHeader(const std::uint8_t *bytes) {
    wire::xie::Flo header;
    std::memcpy(&header, bytes, sizeof header);
    return header;
}

bool OnExecutionList(const PhotofloRec *flo, const ElementDef *element) {
    return element->blink != nullptr || flo->defFirst == element;
}

void AppendToExecutionList(PhotofloPtr flo, ElementPtr element) {
    element->flink = nullptr;
    element->blink = flo->defLast;
    if (flo->defLast != nullptr) {
        flo->defLast->flink = element;
    } else {
        flo->defFirst = element;
    }
    flo->defLast = element;
}

void AppendToImportChain(PhotofloPtr flo, ElementPtr element) {
    element->nextKind = nullptr;
    if (flo->importLast != nullptr) {
        flo->importLast->nextKind = element;
    } else {
        flo->importFirst = element;
    }
    flo->importLast = element;
}

// The sending client's current request, for the opcodes of an error.
void FillOpcodes(ClientPtr client, std::uint8_t *major, std::uint16_t *minor) {
    *major = client->requestBuffer != nullptr ? RequestMajorOpcode(client) : 0;
    *minor = MinorOpcodeOfRequest(client);
}

// Sends an XIE error's bytes, swapping first the fields every XIE error has (sequence number,
// resource or flo id, minor opcode), and lets other clients run.
void WriteXieError(ClientPtr client, std::uint8_t (&bytes)[32]) {
    static_assert(
        offsetof(wire::xie::FloError, sequence) == offsetof(wire::xie::ColorListError, sequence) &&
        offsetof(wire::xie::FloError, floID) == offsetof(wire::xie::ColorListError, resourceID) &&
        offsetof(wire::xie::FloError, minorOpcode) ==
            offsetof(wire::xie::ColorListError, minorOpcode));
    if (client->swapped) {
        SwapCard16At(bytes, offsetof(wire::xie::ColorListError, sequence));
        SwapCard32At(bytes, offsetof(wire::xie::ColorListError, resourceID));
        SwapCard16At(bytes, offsetof(wire::xie::ColorListError, minorOpcode));
    }
    (void)WriteClientOutput(client, sizeof bytes, bytes);
    TimeToYield = 1;
}

} // namespace

bool LiveClient(ClientPtr client) {
    if (client == nullptr) {
        return false;
    }
    // A flo keeps its clients across requests: one that has left may have been freed, so it is
    // looked for among the clients before anything of it is read.
    for (ClientPtr known : clients) {
        if (known == client) {
            return !client->clientGone;
        }
    }
    return false;
}

std::uint16_t ElementType(const ElementDef *element) {
    if (element->raw == nullptr) {
        return 0;
    }
    return ReadHeader(element->raw).elemType;
}

ElementPtr BadElementType(PhotofloPtr flo, std::uint16_t phototag, const std::uint8_t *element) {
    (void)RecordFloError(flo, phototag, ReadHeader(element).elemType, xieErrNoFloElement);
    return nullptr;
}

ElementPtr AllocElementDef(std::uint16_t inputs, std::size_t rawSize, std::size_t privateSize) {
    const std::size_t size = sizeof(ElementDef) + std::size_t{inputs} * sizeof(ElementInput);
    auto *element = static_cast<ElementDef *>(XieCalloc(size));
    if (element == nullptr) {
        return nullptr;
    }
    element->inputs = reinterpret_cast<ElementInput *>(element + 1);
    element->inputCount = inputs;
    element->raw = static_cast<std::uint8_t *>(XieMalloc(rawSize));
    if (element->raw == nullptr) {
        return FreeElementDef(element);
    }
    if (privateSize != 0) {
        element->privateBlock = XieCalloc(privateSize);
        if (element->privateBlock == nullptr) {
            return FreeElementDef(element);
        }
        const auto ownSize = static_cast<std::uint32_t>(privateSize);
        std::memcpy(element->privateBlock, &ownSize, sizeof ownSize);
    }
    element->flags = ELEMENT_MODIFIED;
    for (std::uint8_t band = 0; band < 3; ++band) {
        ClearStripList(&element->outputs[band]);
        element->format[band].band = band;
    }
    for (std::uint16_t i = 0; i < inputs; ++i) {
        element->inputs[i].index = static_cast<std::uint8_t>(i);
        for (std::uint8_t band = 0; band < 3; ++band) {
            element->inputs[i].format[band].band = band;
        }
    }
    return element;
}

ElementPtr FreeElementDef(ElementPtr element) {
    if (element == nullptr) {
        return nullptr;
    }
    for (StripList &list : element->outputs) {
        FreeStripList(&list);
    }
    (void)XieFree(element->raw);
    (void)XieFree(element->privateBlock);
    (void)XieFree(element->techniqueParams);
    (void)XieFree(element);
    return nullptr;
}

namespace {

// Reads (swapping it in place for a swapped client) the header of the element at `tag` from
// the `left` request bytes at `element`; false, with the flo's length error recorded, when the
// header or the element it announces does not lie inside those bytes. Nothing is read or
// swapped before that is known.
bool ReadElementHeader(PhotofloPtr flo, ClientPtr client, std::uint32_t tag, std::uint8_t *element,
                       std::uint64_t left, wire::xie::Flo *header) {
    if (left < sizeof(wire::xie::Flo)) {
        (void)RecordFloError(flo, static_cast<std::uint16_t>(tag), 0, xieErrNoFloLength);
        return false;
    }
    if (client != nullptr && client->swapped) {
        SwapCard16At(element, offsetof(wire::xie::Flo, elemType));
        SwapCard16At(element, offsetof(wire::xie::Flo, elemLength));
    }
    *header = ReadHeader(element);
    if (header->elemLength == 0 || std::uint64_t{header->elemLength} * 4 > left) {
        (void)RecordFloError(flo, static_cast<std::uint16_t>(tag), header->elemType,
                             xieErrNoFloLength);
        return false;
    }
    return true;
}

} // namespace

PhotofloPtr BuildFlo(ClientPtr client, std::uint16_t count, std::uint8_t *bytes,
                     std::uint64_t length) {
    const std::size_t size = sizeof(PhotofloRec) + (std::size_t{count} + 1) * sizeof(ElementDef *);
    auto *flo = static_cast<PhotofloRec *>(XieCalloc(size));
    if (flo == nullptr) {
        return nullptr;
    }
    flo->elements = reinterpret_cast<ElementDef **>(flo + 1);
    flo->reqClient = client;
    flo->floSize = count;
    flo->flags = FLO_MODIFIED;
    std::uint64_t offset = 0;
    for (std::uint32_t tag = 1; tag <= count && !FloError(flo); ++tag) {
        std::uint8_t *element = bytes + offset;
        wire::xie::Flo header;
        if (!ReadElementHeader(flo, client, tag, element, length - offset, &header)) {
            break;
        }
        const std::uint64_t elementBytes = std::uint64_t{header.elemLength} * 4;
        if (header.elemType >= XIE_ELEMENT_TYPES) {
            (void)RecordFloError(flo, static_cast<std::uint16_t>(tag), header.elemType,
                                 xieErrNoFloElement);
            break;
        }
        flo->elements[tag] =
            ElementTable[header.elemType](flo, static_cast<std::uint16_t>(tag), element);
        if (flo->elements[tag] != nullptr) {
            flo->elements[tag]->phototag = static_cast<std::uint16_t>(tag);
        }
        offset += elementBytes;
    }
    ElementDef *lastExport = nullptr;
    for (std::uint32_t tag = 1; tag <= count && !FloError(flo); ++tag) {
        ElementDef *element = flo->elements[tag];
        if (element == nullptr || (element->flags & ELEMENT_EXPORT) == 0) {
            continue;
        }
        element->nextKind = lastExport;
        lastExport = element;
        flo->exportChain = element;
        LinkFloGraph(flo, element);
    }
    return flo;
}

// Depth-first post-order from the element, with an explicit stack: a chain as long as the flo
// allows (65535 elements) must not exhaust the server's own stack.
void LinkFloGraph(PhotofloPtr flo, ElementPtr element) {
    if (OnExecutionList(flo, element)) {
        return;
    }
    struct Frame {
        ElementDef *element;
        std::uint32_t nextInput;
    };
    // Each element is on the stack at most once (a second visit is a cycle).
    auto *stack = static_cast<Frame *>(XieMalloc((std::size_t{flo->floSize} + 1) * sizeof(Frame)));
    if (stack == nullptr) {
        (void)RecordElementFloError(flo, element, xieErrNoFloAlloc);
        return;
    }
    std::size_t depth = 0;
    stack[depth++] = Frame{element, 0};
    element->flags |= ELEMENT_VISITING;
    while (depth != 0) {
        Frame &top = stack[depth - 1];
        ElementDef *owner = top.element;
        if (top.nextInput < owner->inputCount && !FloError(flo)) {
            ElementInput *input = &owner->inputs[top.nextInput++];
            if (input->srcTag == 0) {
                continue;
            }
            ElementDef *source =
                input->srcTag <= flo->floSize ? flo->elements[input->srcTag] : nullptr;
            if (source == nullptr || (source->flags & ELEMENT_EXPORT) != 0 ||
                (source->flags & ELEMENT_VISITING) != 0) {
                (void)RecordElementFloError(flo, owner, xieErrNoFloSource);
                continue; // unwinds: no further input is looked at
            }
            input->owner = owner;
            input->src = source;
            input->nextConsumer = source->consumers;
            source->consumers = input;
            if (!OnExecutionList(flo, source)) {
                source->flags |= ELEMENT_VISITING;
                stack[depth++] = Frame{source, 0};
            }
            continue;
        }
        --depth;
        owner->flags &= ~ELEMENT_VISITING;
        if (FloError(flo)) {
            continue;
        }
        if ((owner->flags & ELEMENT_IMPORT) != 0) {
            AppendToImportChain(flo, owner);
        }
        AppendToExecutionList(flo, owner);
    }
    (void)XieFree(stack);
}

bool ModifyFlo(PhotofloPtr flo, std::uint16_t first, std::uint16_t last, std::uint8_t *bytes,
               std::uint64_t length) {
    ClientPtr client = flo->reqClient;
    std::uint64_t offset = 0;
    for (std::uint32_t tag = first; tag <= last && !FloError(flo); ++tag) {
        ElementDef *old = flo->elements[tag];
        std::uint8_t *element = bytes + offset;
        wire::xie::Flo header;
        if (!ReadElementHeader(flo, client, tag, element, length - offset, &header)) {
            break;
        }
        const std::uint64_t elementBytes = std::uint64_t{header.elemLength} * 4;
        if (old == nullptr || header.elemType >= XIE_ELEMENT_TYPES ||
            header.elemType != ElementType(old)) {
            (void)RecordFloError(flo, static_cast<std::uint16_t>(tag), header.elemType,
                                 xieErrNoFloElement);
            break;
        }
        ElementDef *fresh =
            ElementTable[header.elemType](flo, static_cast<std::uint16_t>(tag), element);
        if (fresh == nullptr) {
            return false;
        }
        bool sameInputs = fresh->inputCount == old->inputCount;
        for (std::uint16_t i = 0; sameInputs && i < old->inputCount; ++i) {
            sameInputs = fresh->inputs[i].srcTag == old->inputs[i].srcTag;
        }
        if (!sameInputs) {
            (void)FreeElementDef(fresh);
            (void)RecordElementFloError(flo, old, xieErrNoFloSource);
            break;
        }
        std::swap(old->raw, fresh->raw);
        std::swap(old->privateBlock, fresh->privateBlock);
        std::swap(old->techniqueParams, fresh->techniqueParams);
        std::swap(old->technique, fresh->technique);
        old->flags |= ELEMENT_MODIFIED;
        (void)FreeElementDef(fresh);
        offset += elementBytes;
    }
    flo->flags |= FLO_MODIFIED;
    return !FloError(flo);
}

int PrepFlo(PhotofloPtr flo) {
    for (ElementDef *element = FirstElement(flo); element != nullptr; element = element->flink) {
        if (element->prepOps.prep != nullptr && element->prepOps.prep(flo, element) == 0) {
            return 0;
        }
    }
    return 1;
}

void FreeFlo(PhotofloPtr flo) {
    for (ElementDef *element = flo->optFirst; element != nullptr;) {
        ElementDef *next = element->flink;
        (void)FreeElementDef(element);
        element = next;
    }
    for (std::uint32_t tag = 1; tag <= flo->floSize; ++tag) {
        flo->elements[tag] = FreeElementDef(flo->elements[tag]);
    }
    (void)XieFree(flo->waiting);
    (void)XieFree(flo);
}

// --- Flo error recorders -------------------------------------------------------------------

int RecordFloError(PhotofloPtr flo, std::uint16_t phototag, std::uint16_t type, int code) {
    flo->error.floErrorCode = static_cast<std::uint8_t>(code);
    flo->error.phototag = phototag;
    flo->error.elemType = type;
    return 0;
}

int RecordElementFloError(PhotofloPtr flo, ElementPtr element, int code) {
    if (element == nullptr) {
        return RecordFloError(flo, 0, 0, code);
    }
    return RecordFloError(flo, element->phototag, ElementType(element), code);
}

int RecordFloResourceError(PhotofloPtr flo, ElementPtr element, int code, XID id) {
    (void)RecordElementFloError(flo, element, code);
    std::memcpy(flo->error.detail, &id, sizeof id);
    return 0;
}

int RecordFloDomainError(PhotofloPtr flo, ElementPtr element, std::uint16_t domain) {
    (void)RecordElementFloError(flo, element, xieErrNoFloDomain);
    std::memcpy(flo->error.detail, &domain, sizeof domain);
    return 0;
}

int RecordFloOperatorError(PhotofloPtr flo, ElementPtr element, std::uint8_t op) {
    (void)RecordElementFloError(flo, element, xieErrNoFloOperator);
    flo->error.detail[0] = op;
    return 0;
}

int RecordFloTechniqueError(PhotofloPtr flo, ElementPtr element, std::uint8_t group,
                            std::uint16_t number, std::uint16_t length) {
    (void)RecordElementFloError(flo, element, xieErrNoFloTechnique);
    std::memcpy(flo->error.detail, &number, sizeof number);
    std::memcpy(flo->error.detail + 2, &length, sizeof length);
    flo->error.detail[4] = group;
    return 0;
}

int RecordFloValueError(PhotofloPtr flo, ElementPtr element, std::uint32_t value) {
    (void)RecordElementFloError(flo, element, xieErrNoFloValue);
    std::memcpy(flo->error.detail, &value, sizeof value);
    return 0;
}

// --- Errors and events as sent -------------------------------------------------------------

int SendXieResourceError(ClientPtr client, int index, XID id) {
    if (client == nullptr || client->clientGone) {
        return Success;
    }
    wire::xie::ColorListError error{};
    error.error_code = static_cast<std::uint8_t>(XieErrorBase + index);
    error.sequence = static_cast<std::uint16_t>(client->sequence);
    error.resourceID = id;
    FillOpcodes(client, &error.majorOpcode, &error.minorOpcode);
    std::uint8_t bytes[sizeof error];
    std::memcpy(bytes, &error, sizeof error);
    WriteXieError(client, bytes);
    return Success;
}

int SendFloIDError(ClientPtr client, XID nameSpace, XID floID) {
    if (client == nullptr || client->clientGone) {
        return Success;
    }
    wire::xie::FloError error{};
    error.error_code = static_cast<std::uint8_t>(XieErrorBase + xieErrNoFlo);
    error.sequence = static_cast<std::uint16_t>(client->sequence);
    error.floID = floID;
    FillOpcodes(client, &error.majorOpcode, &error.minorOpcode);
    error.floErrorCode = xieErrNoFloID;
    error.nameSpace = nameSpace;
    std::uint8_t bytes[sizeof error];
    std::memcpy(bytes, &error, sizeof error);
    if (client->swapped) {
        SwapCard32At(bytes, offsetof(wire::xie::FloError, nameSpace));
    }
    WriteXieError(client, bytes);
    return Success;
}

int SendFloError(ClientPtr client, PhotofloPtr flo) {
    if (!LiveClient(client)) {
        return Success;
    }
    const int code = flo->error.floErrorCode;
    if (code == 0 || code == xieErrNoFloID || code > xieErrNoFloImplementation) {
        return BadImplementation;
    }
    FloErrorRecord &error = flo->error;
    error.type = 0;
    error.errorCode = static_cast<std::uint8_t>(XieErrorBase + xieErrNoFlo);
    error.sequenceNum = static_cast<std::uint16_t>(client->sequence);
    error.floID = flo->floID;
    FillOpcodes(client, &error.majorOpcode, &error.minorOpcode);
    error.nameSpace = flo->nameSpace;
    std::uint8_t bytes[sizeof error];
    std::memcpy(bytes, &error, sizeof error);
    if (client->swapped) {
        SwapCard32At(bytes, offsetof(wire::xie::FloError, nameSpace));
        SwapCard16At(bytes, offsetof(wire::xie::FloError, phototag));
        SwapCard16At(bytes, offsetof(wire::xie::FloError, elemType));
        constexpr std::size_t detail = offsetof(wire::xie::FloError, detail);
        switch (code) {
        case xieErrNoFloColormap:
        case xieErrNoFloColorList:
        case xieErrNoFloDrawable:
        case xieErrNoFloGC:
        case xieErrNoFloLUT:
        case xieErrNoFloPhotomap:
        case xieErrNoFloROI:
        case xieErrNoFloValue:
            SwapCard32At(bytes, detail);
            break;
        case xieErrNoFloDomain:
            SwapCard16At(bytes, detail);
            break;
        case xieErrNoFloTechnique:
            // Two 16-bit values: the technique number and its parameters' length.
            SwapCard16At(bytes, detail);
            SwapCard16At(bytes, detail + sizeof(std::uint16_t));
            break;
        default:
            break;
        }
    }
    WriteXieError(client, bytes);
    return Success;
}

void SendFloEvent(PhotofloPtr flo) {
    ClientPtr client = flo->runClient;
    if (!LiveClient(client) || flo->event.event > xieEvnOffPhotofloDone) {
        return;
    }
    FloEventBuffer &event = flo->event;
    const std::uint8_t code = event.event;
    event.sequenceNum = static_cast<std::uint16_t>(client->sequence);
    event.time = ServerCurrentTime.milliseconds;
    event.instance = flo->nameSpace;
    event.floID = flo->floID;
    FloEventBuffer sent = event;
    sent.event = static_cast<std::uint8_t>(XieEventBase + code);
    std::uint8_t bytes[sizeof sent];
    std::memcpy(bytes, &sent, sizeof sent);
    if (client->swapped) {
        SwapCard16At(bytes, offsetof(FloEventBuffer, sequenceNum));
        SwapCard32At(bytes, offsetof(FloEventBuffer, time));
        SwapCard32At(bytes, offsetof(FloEventBuffer, instance));
        SwapCard32At(bytes, offsetof(FloEventBuffer, floID));
        SwapCard16At(bytes, offsetof(FloEventBuffer, src));
        SwapCard16At(bytes, offsetof(FloEventBuffer, type));
        switch (code) {
        case xieEvnOffColorAlloc:
            SwapCard32At(bytes, offsetof(wire::xie::ColorAllocEvent, colormap));
            SwapCard16At(bytes, offsetof(wire::xie::ColorAllocEvent, colorAllocTechnique));
            SwapCard32At(bytes, offsetof(wire::xie::ColorAllocEvent, data));
            break;
        case xieEvnOffDecodeNotify:
            SwapCard16At(bytes, offsetof(wire::xie::DecodeNotifyEvent, decodeTechnique));
            SwapCard32At(bytes, offsetof(wire::xie::DecodeNotifyEvent, width));
            SwapCard32At(bytes, offsetof(wire::xie::DecodeNotifyEvent, height));
            break;
        case xieEvnOffExportAvailable:
            SwapCard32At(bytes, offsetof(wire::xie::ExportAvailableEvent, data0));
            SwapCard32At(bytes, offsetof(wire::xie::ExportAvailableEvent, data1));
            SwapCard32At(bytes, offsetof(wire::xie::ExportAvailableEvent, data2));
            break;
        case xieEvnOffImportObscured:
            SwapCard32At(bytes, offsetof(wire::xie::ImportObscuredEvent, window));
            SwapCard16At(bytes, offsetof(wire::xie::ImportObscuredEvent, x));
            SwapCard16At(bytes, offsetof(wire::xie::ImportObscuredEvent, y));
            SwapCard16At(bytes, offsetof(wire::xie::ImportObscuredEvent, width));
            SwapCard16At(bytes, offsetof(wire::xie::ImportObscuredEvent, height));
            break;
        default:
            break;
        }
    }
    (void)WriteClientOutput(client, sizeof bytes, bytes);
}
