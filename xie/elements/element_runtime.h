// The run-time halves of the import and export elements for LUTs, ROIs, histograms and
// drawables: the analyse routines that AnalyzeTable names, and the steps those elements share.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_protocol.h"

// The analyse routines (AnalyzeTable): each gives its element its operation vector.
int AnalyzeImportClientLUT(PhotofloPtr flo, ElementPtr element);
int AnalyzeImportClientROI(PhotofloPtr flo, ElementPtr element);
int AnalyzeImportLUT(PhotofloPtr flo, ElementPtr element);
int AnalyzeImportROI(PhotofloPtr flo, ElementPtr element);
int AnalyzeExportClientHistogram(PhotofloPtr flo, ElementPtr element);
int AnalyzeExportClientLUT(PhotofloPtr flo, ElementPtr element);
int AnalyzeExportClientROI(PhotofloPtr flo, ElementPtr element);
int AnalyzeExportLUT(PhotofloPtr flo, ElementPtr element);
int AnalyzeExportROI(PhotofloPtr flo, ElementPtr element);
int AnalyzeImportDrawable(PhotofloPtr flo, ElementPtr element);
int AnalyzeImportDrawablePlane(PhotofloPtr flo, ElementPtr element);
int AnalyzeExportDrawable(PhotofloPtr flo, ElementPtr element);
int AnalyzeExportDrawablePlane(PhotofloPtr flo, ElementPtr element);
// The per-pixel process elements.
int AnalyzeConstrain(PhotofloPtr flo, ElementPtr element);
int AnalyzePoint(PhotofloPtr flo, ElementPtr element);
int AnalyzeUnconstrain(PhotofloPtr flo, ElementPtr element);
int AnalyzeConvertFromIndex(PhotofloPtr flo, ElementPtr element);
int AnalyzeConvertRGB(PhotofloPtr flo, ElementPtr element); // ConvertFromRGB and ConvertToRGB
int AnalyzeConvertToIndex(PhotofloPtr flo, ElementPtr element);
// The neighbourhood elements.
int AnalyzeConvolve(PhotofloPtr flo, ElementPtr element);
int AnalyzeGeometry(PhotofloPtr flo, ElementPtr element);

// The analysis of an element with a single operation vector.
template <const ElementOps &Ops> int AnalyzeWith(ElementPtr element) {
    element->ops = Ops;
    return 1;
}

// Sends ExportAvailable for the element's band with count as the first data field.
void SendExportAvailable(PhotofloPtr flo, ElementPtr element, std::uint8_t band,
                         std::uint32_t count);
// The destroy routine of every element here: frees the run-time record, clears the vector.
int DestroyElementRuntime(PhotofloPtr flo, ElementPtr element);
