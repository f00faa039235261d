#include "windows/gdi/drawing_settings.h"

DrawingSettings drawingSettings = {0, 0, 0, 0, 0, 0, 0, 0, 0, kSpansByPatBlt, kLineBatch};
bool ExactDrawingOff = true;
bool CalibrationRunning = false;
