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

constexpr int X_InternAtom = 16;
constexpr int X_GetAtomName = 17;
constexpr int X_GetInputFocus = 43;
constexpr int X_CreateGC = 55;
constexpr int X_ChangeGC = 56;
constexpr int X_CopyGC = 57;
constexpr int X_SetDashes = 58;
constexpr int X_SetClipRectangles = 59;
constexpr int X_FreeGC = 60;
constexpr int X_NoOperation = 127;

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

// The core requests: handler, swapped entry and reply swapper (null: no reply) by major
// opcode. Every other core opcode answers BadRequest.
struct CoreRequest {
    int major;
    RequestProc proc;
    RequestProc swappedProc;
    ReplySwapProc replySwap;
};

const CoreRequest kCoreRequests[] = {
    {1,               ProcCreateWindow,            SProcCreateWindow,            nullptr                  },
    {2,               ProcChangeWindowAttributes,  SProcChangeWindowAttributes,  nullptr                  },
    {3,               ProcGetWindowAttributes,     SProcResourceReq,             SGetWindowAttributesReply},
    {4,               ProcDestroyWindow,           SProcResourceReq,             nullptr                  },
    {5,               ProcDestroySubwindows,       SProcResourceReq,             nullptr                  },
    {6,               ProcChangeSaveSet,           SProcResourceReq,             nullptr                  },
    {7,               ProcReparentWindow,          SProcReparentWindow,          nullptr                  },
    {8,               ProcMapWindow,               SProcResourceReq,             nullptr                  },
    {9,               ProcMapSubwindows,           SProcResourceReq,             nullptr                  },
    {10,              ProcUnmapWindow,             SProcResourceReq,             nullptr                  },
    {11,              ProcUnmapSubwindows,         SProcResourceReq,             nullptr                  },
    {12,              ProcConfigureWindow,         SProcConfigureWindow,         nullptr                  },
    {13,              ProcCirculateWindow,         SProcResourceReq,             nullptr                  },
    {14,              ProcGetGeometry,             SProcResourceReq,             SGetGeometryReply        },
    {15,              ProcQueryTree,               SProcResourceReq,             SQueryTreeReply          },
    {X_InternAtom,    ProcInternAtom,              SProcInternAtom,              SInternAtomReply         },
    {X_GetAtomName,   ProcGetAtomName,             SProcResourceReq,             SGetAtomNameReply        },
    {18,              ProcChangeProperty,          SProcChangeProperty,          nullptr                  },
    {19,              ProcDeleteProperty,          SProcDeleteProperty,          nullptr                  },
    {20,              ProcGetProperty,             SProcGetProperty,             SGetPropertyReply        },
    {21,              ProcListProperties,          SProcResourceReq,             SListPropertiesReply     },
    {22,              ProcSetSelectionOwner,       SProcSetSelectionOwner,       nullptr                  },
    {23,              ProcGetSelectionOwner,       SProcResourceReq,             SGetSelectionOwnerReply  },
    {24,              ProcConvertSelection,        SProcConvertSelection,        nullptr                  },
    {25,              ProcSendEvent,               SProcSendEvent,               nullptr                  },
    {26,              ProcGrabPointer,             SProcGrabPointer,             SGenericReply            },
    {27,              ProcUngrabPointer,           SProcResourceReq,             nullptr                  },
    {28,              ProcGrabButton,              SProcGrabButton,              nullptr                  },
    {29,              ProcUngrabButton,            SProcUngrabButton,            nullptr                  },
    {30,              ProcChangeActivePointerGrab, SProcChangeActivePointerGrab, nullptr                  },
    {31,              ProcGrabKeyboard,            SProcGrabKeyboard,            SGenericReply            },
    {32,              ProcUngrabKeyboard,          SProcResourceReq,             nullptr                  },
    {33,              ProcGrabKey,                 SProcGrabKey,                 nullptr                  },
    {34,              ProcUngrabKey,               SProcUngrabKey,               nullptr                  },
    {35,              ProcAllowEvents,             SProcResourceReq,             nullptr                  },
    {36,              ProcGrabServer,              SProcSimpleReq,               nullptr                  },
    {37,              ProcUngrabServer,            SProcSimpleReq,               nullptr                  },
    {38,              ProcQueryPointer,            SProcResourceReq,             SQueryPointerReply       },
    {39,              ProcGetMotionEvents,         SProcGetMotionEvents,         SGetMotionEventsReply    },
    {40,              ProcTranslateCoordinates,    SProcTranslateCoordinates,    STranslateCoordsReply    },
    {41,              ProcWarpPointer,             SProcWarpPointer,             nullptr                  },
    {42,              ProcSetInputFocus,           SProcSetInputFocus,           nullptr                  },
    {X_GetInputFocus, ProcGetInputFocus,           SProcSimpleReq,               SGetInputFocusReply      },
    {44,              ProcQueryKeymap,             SProcSimpleReq,               SLengthReply             },
    {45, ProcOpenFont,          SProcOpenFont,    nullptr                },
    {46, ProcCloseFont,         SProcResourceReq, nullptr                },
    {47, ProcQueryFont,         SProcResourceReq, SQueryFontReply        },
    {48, ProcQueryTextExtents,  SProcResourceReq, SQueryTextExtentsReply },
    {49, ProcListFonts,         SProcListFonts,   SListFontsReply        },
    {50, ProcListFontsWithInfo, SProcListFonts,   SListFontsWithInfoReply},
    {51, ProcSetFontPath,       SProcSetFontPath, nullptr                },
    {52, ProcGetFontPath,       SProcSimpleReq,   SGetFontPathReply      },
    {53,                  ProcCreatePixmap,      SProcCreatePixmap,      nullptr},
    {54,                  ProcFreePixmap,        SProcResourceReq,       nullptr},
    {X_CreateGC,          ProcCreateGC,          SProcCreateGC,          nullptr},
    {X_ChangeGC,          ProcChangeGC,          SProcChangeGC,          nullptr},
    {X_CopyGC,            ProcCopyGC,            SProcCopyGC,            nullptr},
    {X_SetDashes,         ProcSetDashes,         SProcSetDashes,         nullptr},
    {X_SetClipRectangles, ProcSetClipRectangles, SProcSetClipRectangles, nullptr},
    {X_FreeGC,            ProcFreeGC,            SProcResourceReq,       nullptr},
    {61, ProcClearArea,         SProcClearArea,         nullptr},
    {62, ProcCopyArea,          SProcCopyArea,          nullptr},
    {63, ProcCopyPlane,         SProcCopyPlane,         nullptr},
    {64, ProcPolyPoint,         SProcPolyPoint,         nullptr},
    {65, ProcPolyLine,          SProcPolyLine,          nullptr},
    {66, ProcPolySegment,       SProcPolySegment,       nullptr},
    {67, ProcPolyRectangle,     SProcPolyRectangle,     nullptr},
    {68, ProcPolyArc,           SProcPolyArc,           nullptr},
    {69, ProcFillPoly,          SProcFillPoly,          nullptr},
    {70, ProcPolyFillRectangle, SProcPolyFillRectangle, nullptr},
    {71, ProcPolyFillArc,       SProcPolyFillArc,       nullptr},
    {72, ProcPutImage,          SProcPutImage,          nullptr},
    {73, ProcGetImage,          SProcGetImage,          SGetImageReply},
    {74, ProcPolyText,    SProcPolyText,  nullptr},
    {75, ProcPolyText,    SProcPolyText,  nullptr},
    {76, ProcImageText8,  SProcImageText, nullptr},
    {77, ProcImageText16, SProcImageText, nullptr},
    {78, ProcCreateColormap,         SProcCreateColormap,      nullptr                     },
    {79, ProcFreeColormap,           SProcResourceReq,         nullptr                     },
    {80, ProcCopyColormapAndFree,    SProcCopyColormapAndFree, nullptr                     },
    {81, ProcInstallColormap,        SProcResourceReq,         nullptr                     },
    {82, ProcUninstallColormap,      SProcResourceReq,         nullptr                     },
    {83, ProcListInstalledColormaps, SProcResourceReq,         SListInstalledColormapsReply},
    {84, ProcAllocColor,             SProcAllocColor,          SAllocColorReply            },
    {85, ProcAllocNamedColor,        SProcAllocNamedColor,     SAllocNamedColorReply       },
    {86, ProcAllocColorCells,        SProcAllocColorCells,     SAllocColorCellsReply       },
    {87, ProcAllocColorPlanes,       SProcAllocColorPlanes,    SAllocColorPlanesReply      },
    {88, ProcFreeColors,             SProcFreeColors,          nullptr                     },
    {89, ProcStoreColors,            SProcStoreColors,         nullptr                     },
    {90, ProcStoreNamedColor,        SProcStoreNamedColor,     nullptr                     },
    {91, ProcQueryColors,            SProcQueryColors,         SQueryColorsReply           },
    {92, ProcLookupColor,            SProcLookupColor,         SLookupColorReply           },
    {93, ProcCreateCursor,      SProcCreateCursor,      nullptr},
    {94, ProcCreateGlyphCursor, SProcCreateGlyphCursor, nullptr},
    {95, ProcFreeCursor,        SProcResourceReq,       nullptr},
    {96, ProcRecolorCursor,     SProcRecolorCursor,     nullptr},
    {97,              ProcQueryBestSize,           SProcQueryBestSize,           SQueryBestSizeReply      },
    {98,              ProcQueryExtension,          SProcQueryExtension,          SGenericReply            },
    {99,              ProcListExtensions,          SProcSimpleReq,               SLengthReply             },
    {100,             ProcChangeKeyboardMapping,   SProcChangeKeyboardMapping,   nullptr                  },
    {101,             ProcGetKeyboardMapping,      SProcSimpleReq,               SGetKeyboardMappingReply },
    {102,             ProcChangeKeyboardControl,   SProcChangeKeyboardControl,   nullptr                  },
    {103,             ProcGetKeyboardControl,      SProcSimpleReq,               SGetKeyboardControlReply },
    {104,             ProcBell,                    SProcSimpleReq,               nullptr                  },
    {105,             ProcChangePointerControl,    SProcChangePointerControl,    nullptr                  },
    {106,             ProcGetPointerControl,       SProcSimpleReq,               SGetPointerControlReply  },
    {107,             ProcSetScreenSaver,          SProcSetScreenSaver,          nullptr                  },
    {108,             ProcGetScreenSaver,          SProcSimpleReq,               SGetScreenSaverReply     },
    {109,             ProcChangeHosts,             SProcChangeHosts,             nullptr                  },
    {110,             ProcListHosts,               SProcSimpleReq,               SListHostsReply          },
    {111,             ProcSetAccessControl,        SProcSimpleReq,               nullptr                  },
    {112,             ProcSetCloseDownMode,        SProcSimpleReq,               nullptr                  },
    {113,             ProcKillClient,              SProcResourceReq,             nullptr                  },
    {114,             ProcRotateProperties,        SProcRotateProperties,        nullptr                  },
    {115,             ProcForceScreenSaver,        SProcSimpleReq,               nullptr                  },
    {116,             ProcSetPointerMapping,       SProcSimpleReq,               SGenericReply            },
    {117,             ProcGetPointerMapping,       SProcSimpleReq,               SLengthReply             },
    {118,             ProcSetModifierMapping,      SProcSimpleReq,               SGenericReply            },
    {119,             ProcGetModifierMapping,      SProcSimpleReq,               SGetModifierMappingReply },
    {X_NoOperation,   ProcNoOperation,             SProcSimpleReq,               nullptr                  },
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
    if (length > MaxRequestBytesRun) {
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
