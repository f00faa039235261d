// The drawing requests ClearArea and PolyPoint to PolyFillArc, with their swapped entries.
#pragma once

#include "core/client.h"

int ProcClearArea(ClientPtr client);
int ProcPolyPoint(ClientPtr client);
int ProcPolyLine(ClientPtr client);
int ProcPolySegment(ClientPtr client);
int ProcPolyRectangle(ClientPtr client);
int ProcPolyArc(ClientPtr client);
int ProcFillPoly(ClientPtr client);
int ProcPolyFillRectangle(ClientPtr client);
int ProcPolyFillArc(ClientPtr client);

int SProcClearArea(ClientPtr client);
int SProcPolyPoint(ClientPtr client);
int SProcPolyLine(ClientPtr client);
int SProcPolySegment(ClientPtr client);
int SProcPolyRectangle(ClientPtr client);
int SProcPolyArc(ClientPtr client);
int SProcFillPoly(ClientPtr client);
int SProcPolyFillRectangle(ClientPtr client);
int SProcPolyFillArc(ClientPtr client);
