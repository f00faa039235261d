// The clipboard bridge: the X selection mirrored with the Windows clipboard.
#pragma once

// At the start of each dispatch phase, after the selection table was emptied: joins the
// Windows clipboard-viewer chain and imports the current clipboard. True when a value was
// stored.
bool InitClipboardBridge();
