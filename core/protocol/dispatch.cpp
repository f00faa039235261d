#include "core/protocol/dispatch.h"

#include <cstring>

#include "core/assert.h"
#include "core/callback.h"
#include "core/colormaps/colormap_requests.h"
#include "core/cursors/cursor_requests.h"
#include "core/events/events.h"
#include "core/fonts/font_requests.h"
#include "core/gc/copy_requests.h"
#include "core/gc/drawing_requests.h"
#include "core/gc/gc_requests.h"
#include "core/gc/image_requests.h"
#include "core/gc/pixmap_requests.h"
#include "core/input/device_requests.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/input/input_check.h"
#include "core/input/input_requests.h"
#include "core/input/passive_grabs.h"
#include "core/input/sprite.h"
#include "core/protocol/connection_setup.h"
#include "core/protocol/extension.h"
#include "core/protocol/extension_requests.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_codes.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/trace.h"
#include "core/protocol/x_errors.h"
#include "core/windows/clipboard_hooks.h"
#include "core/windows/property.h"
#include "core/windows/selection.h"
#include "core/windows/window_requests.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"
#include "os/wait.h"
#include "wire/xproto.h"

volatile std::sig_atomic_t DispatchException = 0;
int GrabState = GrabNone;
ClientPtr RequestingClient = nullptr;

namespace {

std::uint32_t grabWaiters[(MAXCLIENTS + 31) / 32];

// Requests longer than this many bytes are refused with BadLength without running. The
// longest request a client may send is 1048575 units (what BIG-REQUESTS advertises); a big
// request reaches the dispatcher without its extra 4-byte length field, so that is
// 1048575 * 4 - 4 bytes here.
constexpr long MaxRequestBytesRun = 4194296;

// A proxy's request that its framing takes by another length than its header's (an
// LbxTagData, taken by its value's length) may be longer, up to the longest the server reads.
bool FramedByProxy(ClientPtr client, long length) {
    if (client->osPrivate == nullptr || client->osPrivate->proxy == nullptr) {
        return false;
    }
    long needed = 0;
    return proxyConnectionHooks.requestBytes(client, client->requestBuffer, length, &needed) ==
           length;
}

void CheckDeviceInput() {
    if (DeviceInputPending()) {
        ProcessInputEvents();
        FlushIfCriticalOutput();
    }
}

} // namespace

RequestProc ProcVector[256];
RequestProc SwappedProcVector[256];
RequestProc InitialVector[3] = {nullptr, ProcInitialConnection, ProcEstablishConnection};
ReplySwapProc ReplySwapVector[256];
EventSwapProc EventSwapVector[128];

namespace {

namespace xp = wire::xproto;

// The swapped entries of the requests that need nothing beyond their fixed part swapped (and a
// list of 32-bit or 16-bit units after it).
template <class Layout>
constexpr RequestProc SwapExact = SwappedRequest<Layout, LengthTest::Exactly>;
template <class Layout>
constexpr RequestProc SwapAtLeast = SwappedRequest<Layout, LengthTest::AtLeast>;
template <class Layout>
constexpr RequestProc SwapLongList = SwappedRequest<Layout, LengthTest::AtLeast, SwapUnits::Longs>;
template <class Layout>
constexpr RequestProc SwapShortList =
    SwappedRequest<Layout, LengthTest::AtLeast, SwapUnits::Shorts>;

// The core requests: handler, swapped entry and reply swapper (null: no reply) by major
// opcode. Every other core opcode answers BadRequest.
struct CoreRequest {
    int major;
    RequestProc proc;
    RequestProc swappedProc;
    ReplySwapProc replySwap;
};

const CoreRequest kCoreRequests[] = {
    {X_CreateWindow,            ProcCreateWindow,            SwapLongList<xp::CreateWindowRequest>,       nullptr                  },
    {X_ChangeWindowAttributes,  ProcChangeWindowAttributes,
     SwapLongList<xp::ChangeWindowAttributesRequest>,                                                     nullptr                  },
    {X_GetWindowAttributes,     ProcGetWindowAttributes,     SProcResourceReq,                            SGetWindowAttributesReply},
    {X_DestroyWindow,           ProcDestroyWindow,           SProcResourceReq,                            nullptr                  },
    {X_DestroySubwindows,       ProcDestroySubwindows,       SProcResourceReq,                            nullptr                  },
    {X_ChangeSaveSet,           ProcChangeSaveSet,           SProcResourceReq,                            nullptr                  },
    {X_ReparentWindow,          ProcReparentWindow,          SwapExact<xp::ReparentWindowRequest>,        nullptr                  },
    {X_MapWindow,               ProcMapWindow,               SProcResourceReq,                            nullptr                  },
    {X_MapSubwindows,           ProcMapSubwindows,           SProcResourceReq,                            nullptr                  },
    {X_UnmapWindow,             ProcUnmapWindow,             SProcResourceReq,                            nullptr                  },
    {X_UnmapSubwindows,         ProcUnmapSubwindows,         SProcResourceReq,                            nullptr                  },
    {X_ConfigureWindow,         ProcConfigureWindow,         SwapLongList<xp::ConfigureWindowRequest>,    nullptr                  },
    {X_CirculateWindow,         ProcCirculateWindow,         SProcResourceReq,                            nullptr                  },
    {X_GetGeometry,             ProcGetGeometry,             SProcResourceReq,                            SGetGeometryReply        },
    {X_QueryTree,               ProcQueryTree,               SProcResourceReq,                            SQueryTreeReply          },
    {X_InternAtom,              ProcInternAtom,              SwapAtLeast<xp::InternAtomRequest>,          SInternAtomReply         },
    {X_GetAtomName,             ProcGetAtomName,             SProcResourceReq,                            SGetAtomNameReply        },
    {X_ChangeProperty,          ProcChangeProperty,          SProcChangeProperty,                         nullptr                  },
    {X_DeleteProperty,          ProcDeleteProperty,          SwapExact<xp::DeletePropertyRequest>,        nullptr                  },
    {X_GetProperty,             ProcGetProperty,             SwapExact<xp::GetPropertyRequest>,           SGetPropertyReply        },
    {X_ListProperties,          ProcListProperties,          SProcResourceReq,                            SListPropertiesReply     },
    {X_SetSelectionOwner,       ProcSetSelectionOwner,       SwapExact<xp::SetSelectionOwnerRequest>,     nullptr                  },
    {X_GetSelectionOwner,       ProcGetSelectionOwner,       SProcResourceReq,                            SGetSelectionOwnerReply  },
    {X_ConvertSelection,        ProcConvertSelection,        SwapExact<xp::ConvertSelectionRequest>,      nullptr                  },
    {X_SendEvent,               ProcSendEvent,               SProcSendEvent,                              nullptr                  },
    {X_GrabPointer,             ProcGrabPointer,             SwapExact<xp::GrabPointerRequest>,           SGenericReply            },
    {X_UngrabPointer,           ProcUngrabPointer,           SProcResourceReq,                            nullptr                  },
    {X_GrabButton,              ProcGrabButton,              SwapExact<xp::GrabButtonRequest>,            nullptr                  },
    {X_UngrabButton,            ProcUngrabButton,            SwapExact<xp::UngrabButtonRequest>,          nullptr                  },
    {X_ChangeActivePointerGrab, ProcChangeActivePointerGrab,
     SwapExact<xp::ChangeActivePointerGrabRequest>,                                                       nullptr                  },
    {X_GrabKeyboard,            ProcGrabKeyboard,            SwapExact<xp::GrabKeyboardRequest>,          SGenericReply            },
    {X_UngrabKeyboard,          ProcUngrabKeyboard,          SProcResourceReq,                            nullptr                  },
    {X_GrabKey,                 ProcGrabKey,                 SwapExact<xp::GrabKeyRequest>,               nullptr                  },
    {X_UngrabKey,               ProcUngrabKey,               SwapExact<xp::UngrabKeyRequest>,             nullptr                  },
    {X_AllowEvents,             ProcAllowEvents,             SProcResourceReq,                            nullptr                  },
    {X_GrabServer,              ProcGrabServer,              SProcSimpleReq,                              nullptr                  },
    {X_UngrabServer,            ProcUngrabServer,            SProcSimpleReq,                              nullptr                  },
    {X_QueryPointer,            ProcQueryPointer,            SProcResourceReq,                            SQueryPointerReply       },
    {X_GetMotionEvents,         ProcGetMotionEvents,         SwapExact<xp::GetMotionEventsRequest>,
     SGetMotionEventsReply                                                                                                         },
    {X_TranslateCoordinates,    ProcTranslateCoordinates,    SwapExact<xp::TranslateCoordinatesRequest>,
     STranslateCoordsReply                                                                                                         },
    {X_WarpPointer,             ProcWarpPointer,             SwapExact<xp::WarpPointerRequest>,           nullptr                  },
    {X_SetInputFocus,           ProcSetInputFocus,           SwapExact<xp::SetInputFocusRequest>,         nullptr                  },
    {X_GetInputFocus,           ProcGetInputFocus,           SProcSimpleReq,                              SGetInputFocusReply      },
    {X_QueryKeymap,             ProcQueryKeymap,             SProcSimpleReq,                              SLengthReply             },
    {X_OpenFont,                ProcOpenFont,                SwapAtLeast<xp::OpenFontRequest>,            nullptr                  },
    {X_CloseFont,               ProcCloseFont,               SProcResourceReq,                            nullptr                  },
    {X_QueryFont,               ProcQueryFont,               SProcResourceReq,                            SQueryFontReply          },
    {X_QueryTextExtents,        ProcQueryTextExtents,        SProcResourceReq,                            SQueryTextExtentsReply   },
    {X_ListFonts,               ProcListFonts,               SwapAtLeast<xp::ListFontsRequest>,           SListFontsReply          },
    {X_ListFontsWithInfo,       ProcListFontsWithInfo,       SwapAtLeast<xp::ListFontsRequest>,
     SListFontsWithInfoReply                                                                                                       },
    {X_SetFontPath,             ProcSetFontPath,             SwapAtLeast<xp::SetFontPathRequest>,         nullptr                  },
    {X_GetFontPath,             ProcGetFontPath,             SProcSimpleReq,                              SGetFontPathReply        },
    {X_CreatePixmap,            ProcCreatePixmap,            SwapExact<xp::CreatePixmapRequest>,          nullptr                  },
    {X_FreePixmap,              ProcFreePixmap,              SProcResourceReq,                            nullptr                  },
    {X_CreateGC,                ProcCreateGC,                SwapLongList<xp::CreateGCRequest>,           nullptr                  },
    {X_ChangeGC,                ProcChangeGC,                SwapLongList<xp::ChangeGCRequest>,           nullptr                  },
    {X_CopyGC,                  ProcCopyGC,                  SwapExact<xp::CopyGCRequest>,                nullptr                  },
    {X_SetDashes,               ProcSetDashes,               SwapAtLeast<xp::SetDashesRequest>,           nullptr                  },
    {X_SetClipRectangles,       ProcSetClipRectangles,       SwapShortList<xp::SetClipRectanglesRequest>,
     nullptr                                                                                                                       },
    {X_FreeGC,                  ProcFreeGC,                  SProcResourceReq,                            nullptr                  },
    {X_ClearArea,               ProcClearArea,               SwapExact<xp::ClearAreaRequest>,             nullptr                  },
    {X_CopyArea,                ProcCopyArea,                SwapExact<xp::CopyAreaRequest>,              nullptr                  },
    {X_CopyPlane,               ProcCopyPlane,               SwapExact<xp::CopyPlaneRequest>,             nullptr                  },
    {X_PolyPoint,               ProcPolyPoint,               SwapShortList<xp::PolyPointRequest>,         nullptr                  },
    {X_PolyLine,                ProcPolyLine,                SwapShortList<xp::PolyLineRequest>,          nullptr                  },
    {X_PolySegment,             ProcPolySegment,             SwapShortList<xp::PolySegmentRequest>,       nullptr                  },
    {X_PolyRectangle,           ProcPolyRectangle,           SwapShortList<xp::PolyRectangleRequest>,     nullptr                  },
    {X_PolyArc,                 ProcPolyArc,                 SwapShortList<xp::PolyArcRequest>,           nullptr                  },
    {X_FillPoly,                ProcFillPoly,                SwapShortList<xp::FillPolyRequest>,          nullptr                  },
    {X_PolyFillRectangle,       ProcPolyFillRectangle,       SwapShortList<xp::PolyFillRectangleRequest>,
     nullptr                                                                                                                       },
    {X_PolyFillArc,             ProcPolyFillArc,             SwapShortList<xp::PolyFillArcRequest>,       nullptr                  },
    // The image data is in the server's image byte order whatever the client's.
    {X_PutImage,                ProcPutImage,                SwapAtLeast<xp::PutImageRequest>,            nullptr                  },
    {X_GetImage,                ProcGetImage,                SwapExact<xp::GetImageRequest>,              SGetImageReply           },
    {X_PolyText8,               ProcPolyText,                SwapAtLeast<xp::PolyText8Request>,           nullptr                  },
    {X_PolyText16,              ProcPolyText,                SwapAtLeast<xp::PolyText8Request>,           nullptr                  },
    {X_ImageText8,              ProcImageText8,              SwapAtLeast<xp::PolyText8Request>,           nullptr                  },
    {X_ImageText16,             ProcImageText16,             SwapAtLeast<xp::PolyText8Request>,           nullptr                  },
    {X_CreateColormap,          ProcCreateColormap,          SwapExact<xp::CreateColormapRequest>,        nullptr                  },
    {X_FreeColormap,            ProcFreeColormap,            SProcResourceReq,                            nullptr                  },
    {X_CopyColormapAndFree,     ProcCopyColormapAndFree,     SwapExact<xp::CopyColormapAndFreeRequest>,
     nullptr                                                                                                                       },
    {X_InstallColormap,         ProcInstallColormap,         SProcResourceReq,                            nullptr                  },
    {X_UninstallColormap,       ProcUninstallColormap,       SProcResourceReq,                            nullptr                  },
    {X_ListInstalledColormaps,  ProcListInstalledColormaps,  SProcResourceReq,
     SListInstalledColormapsReply                                                                                                  },
    {X_AllocColor,              ProcAllocColor,              SwapExact<xp::AllocColorRequest>,            SAllocColorReply         },
    {X_AllocNamedColor,         ProcAllocNamedColor,         SwapAtLeast<xp::AllocNamedColorRequest>,
     SAllocNamedColorReply                                                                                                         },
    {X_AllocColorCells,         ProcAllocColorCells,         SwapExact<xp::AllocColorCellsRequest>,
     SAllocColorCellsReply                                                                                                         },
    {X_AllocColorPlanes,        ProcAllocColorPlanes,        SwapExact<xp::AllocColorPlanesRequest>,
     SAllocColorPlanesReply                                                                                                        },
    {X_FreeColors,              ProcFreeColors,              SwapLongList<xp::FreeColorsRequest>,         nullptr                  },
    {X_StoreColors,             ProcStoreColors,             SProcStoreColors,                            nullptr                  },
    {X_StoreNamedColor,         ProcStoreNamedColor,         SwapAtLeast<xp::StoreNamedColorRequest>,     nullptr                  },
    {X_QueryColors,             ProcQueryColors,             SwapLongList<xp::QueryColorsRequest>,        SQueryColorsReply        },
    {X_LookupColor,             ProcLookupColor,             SwapAtLeast<xp::LookupColorRequest>,         SLookupColorReply        },
    {X_CreateCursor,            ProcCreateCursor,            SwapExact<xp::CreateCursorRequest>,          nullptr                  },
    {X_CreateGlyphCursor,       ProcCreateGlyphCursor,       SwapExact<xp::CreateGlyphCursorRequest>,     nullptr                  },
    {X_FreeCursor,              ProcFreeCursor,              SProcResourceReq,                            nullptr                  },
    {X_RecolorCursor,           ProcRecolorCursor,           SProcRecolorCursor,                          nullptr                  },
    {X_QueryBestSize,           ProcQueryBestSize,           SwapExact<xp::QueryBestSizeRequest>,         SQueryBestSizeReply      },
    {X_QueryExtension,          ProcQueryExtension,          SProcQueryExtension,                         SGenericReply            },
    {X_ListExtensions,          ProcListExtensions,          SProcSimpleReq,                              SLengthReply             },
    {X_ChangeKeyboardMapping,   ProcChangeKeyboardMapping,
     SwapLongList<xp::ChangeKeyboardMappingRequest>,                                                      nullptr                  },
    {X_GetKeyboardMapping,      ProcGetKeyboardMapping,      SProcSimpleReq,                              SGetKeyboardMappingReply },
    {X_ChangeKeyboardControl,   ProcChangeKeyboardControl,
     SwapLongList<xp::ChangeKeyboardControlRequest>,                                                      nullptr                  },
    {X_GetKeyboardControl,      ProcGetKeyboardControl,      SProcSimpleReq,                              SGetKeyboardControlReply },
    {X_Bell,                    ProcBell,                    SProcSimpleReq,                              nullptr                  },
    {X_ChangePointerControl,    ProcChangePointerControl,    SwapExact<xp::ChangePointerControlRequest>,
     nullptr                                                                                                                       },
    {X_GetPointerControl,       ProcGetPointerControl,       SProcSimpleReq,                              SGetPointerControlReply  },
    {X_SetScreenSaver,          ProcSetScreenSaver,          SwapExact<xp::SetScreenSaverRequest>,        nullptr                  },
    {X_GetScreenSaver,          ProcGetScreenSaver,          SProcSimpleReq,                              SGetScreenSaverReply     },
    {X_ChangeHosts,             ProcChangeHosts,             SwapAtLeast<xp::ChangeHostsRequest>,         nullptr                  },
    {X_ListHosts,               ProcListHosts,               SProcSimpleReq,                              SListHostsReply          },
    {X_SetAccessControl,        ProcSetAccessControl,        SProcSimpleReq,                              nullptr                  },
    {X_SetCloseDownMode,        ProcSetCloseDownMode,        SProcSimpleReq,                              nullptr                  },
    {X_KillClient,              ProcKillClient,              SProcResourceReq,                            nullptr                  },
    {X_RotateProperties,        ProcRotateProperties,        SwapLongList<xp::RotatePropertiesRequest>,   nullptr                  },
    {X_ForceScreenSaver,        ProcForceScreenSaver,        SProcSimpleReq,                              nullptr                  },
    {X_SetPointerMapping,       ProcSetPointerMapping,       SProcSimpleReq,                              SGenericReply            },
    {X_GetPointerMapping,       ProcGetPointerMapping,       SProcSimpleReq,                              SLengthReply             },
    {X_SetModifierMapping,      ProcSetModifierMapping,      SProcSimpleReq,                              SGenericReply            },
    {X_GetModifierMapping,      ProcGetModifierMapping,      SProcSimpleReq,                              SGetModifierMappingReply },
    {X_NoOperation,             ProcNoOperation,             SProcSimpleReq,                              nullptr                  },
};

} // namespace

bool IsGrabWaiter(int index) {
    return (grabWaiters[index / 32] & (1u << (index % 32))) != 0;
}

void SetGrabWaiter(int index) {
    grabWaiters[index / 32] |= 1u << (index % 32);
}

void ClearGrabWaiter(int index) {
    grabWaiters[index / 32] &= ~(1u << (index % 32));
}

void ReleaseServerGrab(ClientPtr client) {
    GrabState = GrabNone;
    ServeAllClients();
    for (int i = 1; i < MAXCLIENTS; ++i) {
        if (IsGrabWaiter(i)) {
            ClearGrabWaiter(i);
            if (clients[i] != nullptr) {
                ResumeClient(clients[i]);
            }
        }
    }
    if (ServerGrabCallback != nullptr) {
        ServerGrabInfoRec info{client, ServerUngrabbed};
        CallCallbacks(&ServerGrabCallback, &info);
    }
}

void InitProcVectors() {
    for (const CoreRequest &request : kCoreRequests) {
        ProcVector[request.major] = request.proc;
        SwappedProcVector[request.major] = request.swappedProc;
        ReplySwapVector[request.major] = request.replySwap;
    }
    EventSwapVector[0] = SwapCoreEvent;
    for (int code = 2; code <= 34; ++code) {
        EventSwapVector[code] = SwapCoreEvent;
    }
    for (int i = 0; i < 256; ++i) {
        if (ProcVector[i] == nullptr) {
            ProcVector[i] = ProcBadRequest;
            SwappedProcVector[i] = ProcBadRequest;
            ReplySwapVector[i] = NotImplementedReply;
        } else if (SwappedProcVector[i] == nullptr) {
            SwappedProcVector[i] = ProcBadRequest;
        }
        if (ReplySwapVector[i] == nullptr) {
            ReplySwapVector[i] = NotImplementedReply;
        }
    }
    for (int i = 1; i < 128; ++i) {
        if (EventSwapVector[i] == nullptr) {
            EventSwapVector[i] = NotImplementedEvent;
        }
    }
    // The protocol trace runs the real handlers from its saved copy.
    for (int i = 0; i < 256; ++i) {
        TraceSavedVector[i] = ProcVector[i];
        TraceVector[i] = ProcVector[i] == ProcBadRequest ? TraceUnknownRequest : TraceRequest;
    }
}

int DispatchOneRequest(ClientPtr client, long length) {
    if (length > MaxRequestBytesRun && !FramedByProxy(client, length)) {
        return BadLength;
    }
    unsigned major = RequestMajorOpcode(client);
    if (client->requestVector == InitialVector) {
        // Only the connection prefix (1) and its data (2) are read before the set-up; any
        // other opcode cannot come from the OS layer's framing, but is refused all the same.
        if (major == 0 || major > 2) {
            MarkClientException(client);
            return BadRequest;
        }
    }
    return client->requestVector[major](client);
}

void Dispatch() {
    NextFreeClientIndex = 1;
    InitSelections();
    (void)InitClipboardBridge();
    RunningClientCount = 0;
    AdoptHeldConnections();

    auto *clientReady =
        static_cast<int *>(ServerAlloc(static_cast<long>(sizeof(int)) * MaximumConnections));
    if (clientReady == nullptr) {
        // Without it no generation can serve a client; restarting would only loop.
        ReportFatalServerError("couldn't allocate the ready-client array");
    }

    while (DispatchException == 0) {
        CheckDeviceInput();
        int numReady = WaitForSomething(clientReady);
        // The clients the wait returned are served from the last to the first.
        for (int i = numReady - 1; i >= 0 && DispatchException == 0; --i) {
            ClientPtr client = clients[clientReady[i]];
            if (client == nullptr) {
                continue; // killed meanwhile
            }
            if (GrabState == GrabKickout) {
                GrabState = GrabActive;
                break;
            }
            TimeToYield = 0;
            RequestingClient = client;
            while (TimeToYield == 0) {
                CheckDeviceInput();
                int length = ReadClientRequest(client);
                if (length == 0) {
                    break;
                }
                if (length < 0) {
                    CloseDownClient(client);
                    break;
                }
                ++client->sequence;
                int result = DispatchOneRequest(client, length);
                if (result != Success) {
                    if (client->noClientException != Success) {
                        CloseDownClient(client);
                    } else {
                        SendErrorToClient(client, RequestMajorOpcode(client),
                                          MinorOpcodeOfRequest(client), client->errorValue, result);
                    }
                    break;
                }
            }
            FlushAllClients();
            RequestingClient = nullptr;
        }
        DispatchException = DispatchException & ~DispatchPriorityChange;
    }

    // A client kept by its close-down mode is closed once more, which frees it: nothing a
    // client made outlives its generation. A connection whose set-up has not run yet outlives
    // a reset: it is answered by the next generation.
    const bool resets = (DispatchException & DispatchTerminate) == 0;
    for (int i = 1; i < ClientHighWater; ++i) {
        if (clients[i] != nullptr) {
            if (resets) {
                (void)HoldConnectionAcrossReset(clients[i]);
            }
            CloseDownClient(clients[i]);
        }
        if (clients[i] != nullptr) {
            CloseDownClient(clients[i]);
        }
    }
    ServerFree(clientReady);
    DispatchException = DispatchException & ~DispatchReset;
}

void BuildErrorEvent(xError *error, ClientPtr client, unsigned majorCode, unsigned minorCode,
                     XID resourceId, int errorCode) {
    std::memset(error, 0, sizeof *error);
    error->type = 0;
    error->errorCode = static_cast<std::uint8_t>(errorCode);
    error->sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    error->resourceID = resourceId;
    error->minorCode = static_cast<std::uint16_t>(minorCode);
    error->majorCode = static_cast<std::uint8_t>(majorCode);
}

void SendErrorToClient(ClientPtr client, unsigned majorCode, unsigned minorCode, XID resourceId,
                       int errorCode) {
    xError error;
    BuildErrorEvent(&error, client, majorCode, minorCode, resourceId, errorCode);
    WriteEventsToClient(client, 1, reinterpret_cast<const ProtocolEvent *>(&error));
}

void WriteReplyToClient(ClientPtr client, int size, void *reply) {
    if (traceMode != 0) {
        TraceRecord(client, size, reply, TraceReplyRecord);
    }
    if (client->swapped) {
        ReplySwapVector[RequestMajorOpcode(client)](client, size, reply);
    } else {
        (void)WriteUntracedOutput(client, size, reply);
    }
}

void NotImplemented() {
    ReportFatalServerError("Not implemented");
}

void NotImplementedReply(ClientPtr, int, void *) {
    NotImplemented();
}

void NotImplementedEvent(const ProtocolEvent *, ProtocolEvent *) {
    NotImplemented();
}

int ProcBadRequest(ClientPtr) {
    return BadRequest;
}

int ProcNoOperation(ClientPtr client) {
    // The length is the client's request length (the extended one of a big request).
    if (client->req_len == 0) {
        return BadLength;
    }
    return Success;
}
