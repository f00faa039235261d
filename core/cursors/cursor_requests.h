// The cursor requests: CreateCursor, CreateGlyphCursor, FreeCursor (RecolorCursor is the
// sprite's).
#pragma once

#include "core/client.h"

int ProcCreateCursor(ClientPtr client);
int ProcCreateGlyphCursor(ClientPtr client);
int ProcFreeCursor(ClientPtr client);
