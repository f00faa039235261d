// SHAPE: non-rectangular windows.
#pragma once

// Registers SHAPE (1 event).
void ShapeExtensionInit();
