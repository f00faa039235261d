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
