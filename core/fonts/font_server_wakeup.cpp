// The list of elements waiting for a font server and the handler pair that serves them.
#include "core/fonts/font_server_wakeup.h"

#include <algorithm>
#include <vector>

#include "core/screen.h"

namespace {

std::vector<FontPathElement *> sleepingFontElements;
int installedHandlers = 0;
unsigned long installedGeneration = 0;
BlockHandlerProcPtr installedBlockHandler = nullptr;

} // namespace

int AddFontServerWakeup(FontPathElement *element, BlockHandlerProcPtr blockHandler) {
    if (installedHandlers > 0 && installedGeneration != ServerGeneration) {
        // The handler lists were emptied when the generation began.
        installedHandlers = 0;
    }
    if (installedHandlers == 0) {
        if (!RegisterBlockAndWakeupHandlers(blockHandler, WakeFontServerElements, nullptr)) {
            return FontStatusAllocError;
        }
        installedHandlers = 1;
        installedGeneration = ServerGeneration;
        installedBlockHandler = blockHandler;
    }
    if (std::find(sleepingFontElements.begin(), sleepingFontElements.end(), element) ==
        sleepingFontElements.end()) {
        sleepingFontElements.push_back(element);
    }
    return FontStatusSuccessful;
}

void RemoveFontServerWakeup(FontPathElement *element, BlockHandlerProcPtr blockHandler,
                            bool removeHandlers) {
    if (removeHandlers && installedHandlers > 0 && installedGeneration == ServerGeneration) {
        if (--installedHandlers == 0) {
            RemoveBlockAndWakeupHandlers(installedBlockHandler != nullptr ? installedBlockHandler
                                                                          : blockHandler,
                                         WakeFontServerElements, nullptr);
            installedBlockHandler = nullptr;
        }
    }
    auto found = std::find(sleepingFontElements.begin(), sleepingFontElements.end(), element);
    if (found != sleepingFontElements.end()) {
        sleepingFontElements.erase(found);
    }
}

void WakeFontServerElements(void *, int result, void *) {
    if (result < 0) {
        return;
    }
    // A wakeup may end an element's wait (and take it off the list): walk a copy.
    const std::vector<FontPathElement *> elements = sleepingFontElements;
    for (FontPathElement *element : elements) {
        if (std::find(sleepingFontElements.begin(), sleepingFontElements.end(), element) ==
            sleepingFontElements.end()) {
            continue;
        }
        const FontPathElementFunctions *type = FontPathElementType(element->type);
        if (type != nullptr && type->WakeupElement != nullptr) {
            type->WakeupElement(element);
        }
    }
}
