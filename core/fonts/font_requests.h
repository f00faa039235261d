// The font and text requests (OpenFont, CloseFont, QueryFont, QueryTextExtents, ListFonts,
// ListFontsWithInfo, SetFontPath, GetFontPath, PolyText8/16, ImageText8/16), their swapped
// entries and their reply swappers. CloseFont and QueryFont swap as SProcResourceReq,
// GetFontPath as SProcSimpleReq.
#pragma once

#include "core/client.h"

int ProcOpenFont(ClientPtr client);
int ProcCloseFont(ClientPtr client);
int ProcQueryFont(ClientPtr client);
int ProcQueryTextExtents(ClientPtr client);
int ProcListFonts(ClientPtr client);
int ProcListFontsWithInfo(ClientPtr client);
int ProcSetFontPath(ClientPtr client);
int ProcGetFontPath(ClientPtr client);
// PolyText8 and PolyText16.
int ProcPolyText(ClientPtr client);
int ProcImageText8(ClientPtr client);
int ProcImageText16(ClientPtr client);

void SQueryFontReply(ClientPtr client, int size, void *reply);
void SQueryTextExtentsReply(ClientPtr client, int size, void *reply);
void SListFontsReply(ClientPtr client, int size, void *reply);
void SListFontsWithInfoReply(ClientPtr client, int size, void *reply);
void SGetFontPathReply(ClientPtr client, int size, void *reply);
