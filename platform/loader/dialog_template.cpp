#include "platform/loader/dialog_template.h"

#include <cstdint>
#include <map>
#include <utility>

namespace platform {

namespace {

std::map<std::pair<HINSTANCE, WORD>, DialogTemplateRecord> &Templates() {
    static std::map<std::pair<HINSTANCE, WORD>, DialogTemplateRecord> templates;
    return templates;
}

} // namespace

void RegisterDialogTemplate(HINSTANCE instance, WORD id, const DialogTemplate &dialog) {
    DialogTemplateRecord record;
    record.caption = dialog.caption != nullptr ? dialog.caption : "";
    record.style = dialog.style;
    record.width = dialog.width;
    record.height = dialog.height;
    for (const DialogControlTemplate &control : dialog.controls) {
        record.controls.push_back(
            {control.className != nullptr ? control.className : "STATIC",
             control.text != nullptr ? control.text : "", control.id, control.style,
             RECT{control.x, control.y, control.x + control.width, control.y + control.height}});
    }
    Templates()[{instance, id}] = std::move(record);
}

const DialogTemplateRecord *FindDialogTemplate(HINSTANCE instance, LPCSTR name) {
    // Templates are known by number only (a name above 0xFFFF is a string).
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    if (value == 0 || value > 0xFFFF) {
        return nullptr;
    }
    auto found = Templates().find({instance, static_cast<WORD>(value)});
    return found != Templates().end() ? &found->second : nullptr;
}

} // namespace platform
