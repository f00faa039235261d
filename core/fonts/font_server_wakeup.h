// The elements that wait for a font server: while any is listed, one block and wakeup handler
// pair runs around the server's wait. The element type's block handler adds its sockets to the
// wait (and may shorten it); after the wait every listed element's WakeupElement reads what
// arrived and signals the clients whose requests it completed.
#pragma once

#include "core/block_handler.h"
#include "core/fonts/font_path.h"

// Lists the element (once) and installs the handler pair when it is not installed this
// generation. FontStatusSuccessful, or FontStatusAllocError when the pair cannot be registered.
[[nodiscard]] int AddFontServerWakeup(FontPathElement *element, BlockHandlerProcPtr blockHandler);
// Takes the element off the list; with removeHandlers the installed count drops and at 0 the
// pair is removed.
void RemoveFontServerWakeup(FontPathElement *element, BlockHandlerProcPtr blockHandler,
                            bool removeHandlers);
// The wakeup handler: nothing after a failed wait, else every listed element's WakeupElement.
void WakeFontServerElements(void *data, int result, void *readMask);
