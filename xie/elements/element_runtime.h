// The run-time halves of the import and export elements for LUTs, ROIs, histograms and
// drawables: the analyse routines that give each element type its operation vector, installed
// in AnalyzeTable when the extension starts, and the steps those elements share.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_protocol.h"

// ImportClientLUT, ImportClientROI, ImportLUT, ImportROI, ExportClientHistogram,
// ExportClientLUT, ExportClientROI, ExportLUT and ExportROI.
void InstallLutRoiAnalyzers();
// ImportDrawable, ImportDrawablePlane, ExportDrawable and ExportDrawablePlane.
void InstallDrawableAnalyzers();

// Sends ExportAvailable for the element's band with count as the first data field.
void SendExportAvailable(PhotofloPtr flo, ElementPtr element, std::uint8_t band,
                         std::uint32_t count);
// The destroy routine of every element here: frees the run-time record, clears the vector.
int DestroyElementRuntime(PhotofloPtr flo, ElementPtr element);
