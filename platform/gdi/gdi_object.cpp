// The GDI object table, stock objects, DeleteObject, GetObject and GetObjectType.
#include "platform/gdi/gdi_object.h"

#include <cstdio>
#include <cstring>

#include "platform/gdi/dc.h"
#include "platform/gdi/font_table.h"
#include "platform/gdi/palette.h"

namespace platform {

namespace {

constexpr std::uint32_t kSlotBits = 16;
constexpr std::uint32_t kMaximumSlots = (1u << kSlotBits) - 1;
constexpr std::uint32_t kObjectBit = 0x80000000u;

struct Slot {
    std::uint32_t generation = 0; // 1 to 0x7FFF
    std::unique_ptr<GdiObject> object;
};

std::vector<Slot> slots;
std::vector<std::size_t> freeSlots;

HGDIOBJ MakeHandle(std::uint32_t slot, std::uint32_t generation) {
    return reinterpret_cast<HGDIOBJ>(
        static_cast<std::uintptr_t>(kObjectBit | (generation << kSlotBits) | slot));
}

std::uint32_t HandleValue(HGDIOBJ handle) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

GdiObject *MakeStock(GdiObjectData &&data) {
    GdiObject *object = NewObject(std::move(data));
    if (object != nullptr) {
        object->stock = true;
    }
    return object;
}

struct StockObjects {
    HGDIOBJ objects[9] = {};
    HBITMAP defaultBitmap = nullptr;
};

StockObjects &Stock() {
    static StockObjects stock = [] {
        StockObjects s;
        const COLORREF greys[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                   RGB(64, 64, 64), RGB(0, 0, 0)};
        for (int i = 0; i < 5; ++i) {
            BrushObject brush;
            brush.colour = greys[i];
            s.objects[i] = MakeStock(std::move(brush))->handle;
        }
        BrushObject none;
        none.style = BS_NULL;
        s.objects[NULL_BRUSH] = MakeStock(std::move(none))->handle;
        PenObject white{PS_SOLID, 0, RGB(255, 255, 255)};
        PenObject black{PS_SOLID, 0, RGB(0, 0, 0)};
        PenObject nullPen{PS_NULL, 0, 0};
        s.objects[WHITE_PEN] = MakeStock(std::move(white))->handle;
        s.objects[BLACK_PEN] = MakeStock(std::move(black))->handle;
        s.objects[NULL_PEN] = MakeStock(std::move(nullPen))->handle;
        BitmapObject bitmap;
        (void)AllocateSurface(bitmap.surface, PixelFormat::Mono, 1, 1);
        s.defaultBitmap = static_cast<HBITMAP>(MakeStock(std::move(bitmap))->handle);
        return s;
    }();
    return stock;
}

int FillBitmapInfo(const BitmapObject &bitmap, int size, LPVOID out) {
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = bitmap.surface.width;
    bm.bmHeight = bitmap.surface.height;
    bm.bmPlanes = 1;
    if (bitmap.dibSection) {
        bm.bmBitsPixel = bitmap.dibHeader.biBitCount;
        bm.bmWidthBytes = static_cast<LONG>(
            (static_cast<std::int64_t>(bitmap.surface.width) * bm.bmBitsPixel + 31) / 32 * 4);
        bm.bmBits = bitmap.dibMemory.get();
    } else {
        bm.bmBitsPixel = static_cast<WORD>(ReportedBitsPerPixel(bitmap.surface.format));
        bm.bmWidthBytes = static_cast<LONG>(
            (static_cast<std::int64_t>(bitmap.surface.width) * bm.bmBitsPixel + 15) / 16 * 2);
    }
    if (out == nullptr) {
        return bitmap.dibSection ? static_cast<int>(sizeof(DIBSECTION))
                                 : static_cast<int>(sizeof(BITMAP));
    }
    if (bitmap.dibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = bitmap.dibHeader;
        std::memcpy(out, &ds, sizeof ds);
        return static_cast<int>(sizeof ds);
    }
    if (size < static_cast<int>(sizeof(BITMAP))) {
        return 0;
    }
    std::memcpy(out, &bm, sizeof bm);
    return static_cast<int>(sizeof bm);
}

template <typename T> int CopyOut(const T &value, int size, LPVOID out) {
    if (out == nullptr) {
        return static_cast<int>(sizeof(T));
    }
    int n = size < static_cast<int>(sizeof(T)) ? size : static_cast<int>(sizeof(T));
    if (n <= 0) {
        return 0;
    }
    std::memcpy(out, &value, static_cast<std::size_t>(n));
    return n;
}

} // namespace

GdiObject *LookupObject(HGDIOBJ handle) {
    std::uint32_t value = HandleValue(handle);
    if ((value & kObjectBit) == 0 || reinterpret_cast<std::uintptr_t>(handle) > 0xFFFFFFFFu) {
        return nullptr;
    }
    std::uint32_t index = value & kMaximumSlots;
    if (index == 0 || index >= slots.size()) {
        return nullptr;
    }
    Slot &slot = slots[index];
    if (slot.object == nullptr || slot.object->handle != handle) {
        return nullptr;
    }
    return slot.object.get();
}

GdiObject *NewObject(GdiObjectData &&data) {
    if (slots.empty()) {
        slots.resize(1);
    }
    std::size_t index;
    if (!freeSlots.empty()) {
        index = freeSlots.back();
        freeSlots.pop_back();
    } else {
        if (slots.size() > kMaximumSlots) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        index = slots.size();
        slots.emplace_back();
    }
    Slot &slot = slots[index];
    slot.generation = slot.generation % 0x7FFF + 1;
    slot.object = std::make_unique<GdiObject>();
    slot.object->handle = MakeHandle(static_cast<std::uint32_t>(index), slot.generation);
    slot.object->data = std::move(data);
    return slot.object.get();
}

HBITMAP DefaultBitmap() {
    return Stock().defaultBitmap;
}

int LiveObjectCount() {
    int count = 0;
    for (const Slot &slot : slots) {
        count += slot.object != nullptr && !slot.object->stock;
    }
    return count;
}

HGDIOBJ StockObject(int index) {
    if (index >= OEM_FIXED_FONT && index <= SYSTEM_FONT) {
        return StockFont(index);
    }
    if (index < 0 || index > NULL_PEN) {
        return nullptr;
    }
    return Stock().objects[index];
}

void DeleteObjectRecord(GdiObject *object) {
    std::uint32_t index = HandleValue(object->handle) & kMaximumSlots;
    slots[index].object.reset();
    freeSlots.push_back(index);
}

} // namespace platform

HGDIOBJ WINAPI GetStockObject(int index) {
    return platform::StockObject(index);
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    if (platform::DeletePaletteObject(ho)) {
        return TRUE;
    }
    platform::GdiObject *object = platform::LookupObject(ho);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (object->stock) {
        return TRUE;
    }
    if (object->selectCount > 0) {
        // A selected object stays; the caller must select it out first.
        std::fprintf(stderr, "platform: DeleteObject of an object selected into a DC\n");
        return FALSE;
    }
    platform::DeleteObjectRecord(object);
    return TRUE;
}

int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv) {
    platform::GdiObject *object = platform::LookupObject(h);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (auto *bitmap = std::get_if<platform::BitmapObject>(&object->data)) {
        return platform::FillBitmapInfo(*bitmap, c, pv);
    }
    if (auto *brush = std::get_if<platform::BrushObject>(&object->data)) {
        LOGBRUSH lb{brush->style, brush->colour,
                    static_cast<ULONG_PTR>(brush->style == BS_HATCHED ? brush->hatch : 0)};
        return platform::CopyOut(lb, c, pv);
    }
    if (auto *pen = std::get_if<platform::PenObject>(&object->data)) {
        LOGPEN lp{
            static_cast<UINT>(pen->style), {pen->width, 0},
             pen->colour
        };
        return platform::CopyOut(lp, c, pv);
    }
    if (auto *font = std::get_if<platform::FontObject>(&object->data)) {
        return platform::CopyOut(font->logFont, c, pv);
    }
    return 0;
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
    if (platform::LookupDC(static_cast<HDC>(h)) != nullptr) {
        return platform::LookupDC(static_cast<HDC>(h))->kind == platform::DCKind::Memory ? OBJ_MEMDC
                                                                                         : OBJ_DC;
    }
    if (platform::IsPaletteHandle(h)) {
        return OBJ_PAL;
    }
    platform::GdiObject *object = platform::LookupObject(h);
    if (object == nullptr) {
        return 0;
    }
    switch (object->data.index()) {
    case 0:
        return OBJ_BITMAP;
    case 1:
        return OBJ_BRUSH;
    case 2:
        return OBJ_PEN;
    case 3:
        return OBJ_REGION;
    default:
        return OBJ_FONT;
    }
}

BOOL WINAPI UnrealizeObject(HGDIOBJ h) {
    if (platform::UnrealizePaletteObject(h)) {
        return TRUE;
    }
    return platform::LookupObject(h) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI GdiFlush() {
    return TRUE;
}
