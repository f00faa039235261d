#include "windows/host/hooks.h"

#include "windows/host/clipboard.h"
#include "windows/host/host_chooser.h"
#include "windows/host/instance.h"
#include "windows/host/keyboard_device.h"
#include "windows/host/local_bridge.h"
#include "windows/host/log_file.h"
#include "windows/host/message_loop.h"
#include "windows/host/pointer_capture.h"
#include "windows/host/pointer_device.h"
#include "windows/host/trace.h"
#include "windows/host/visibility.h"
#include "windows/host/window_manager.h"
#include "windows/host/window_procs.h"
#include "windows/host/x_windows.h"

void RegisterHostHooks() {
    traceHooks = {
        .newClient = host::TraceNewClient,
        .record = host::TraceRecord,
        .replyData = host::TraceReplyData,
        .request = host::TraceRequest,
        .unknownRequest = host::TraceUnknownRequest,
    };
    windowHooks = {
        .runDispatch = host::WRunDispatch,
        .createRootWindow = host::WCreateRootWindow,
        .mapWindow = host::WMapWindow,
        .restackTopLevel = host::RestackTopLevelHwnd,
        .windowManagerStarted = host::XWindowManagerStarted,
        .windowManagerGone = host::XWindowManagerGone,
        .topLevelNoneCursor = host::GetTopLevelNoneCursor,
        .updateWmState = host::UpdateWmState,
        .iconifyTopLevel = host::IconifyTopLevel,
    };
    clipboardHooks = {
        .initBridge = host::InitClipboardBridge,
        .extraTarget = host::ExtraClipboardTarget,
        .kanjiLoaded = host::KanjiDllLoaded,
        .noteLocalBridgeClient = host::NoteLocalBridgeClient,
        .localBridgeClientGone = host::LocalBridgeClientGone,
    };
    visibilityHooks = {
        .invalidateCache = host::InvalidateVisibleRegionCache,
        .hwndVisibleRegion = host::GetHwndVisibleRegion,
    };
    instanceHooks = {
        .markTerminating = host::MarkInstanceTerminating,
    };
    inputHooks = {
        .pointerRootPosition = host::GetPointerRootPosition,
        .colormapFocusPolicy = host::GetColormapFocusPolicy,
        .beginPointerCapture = host::BeginPointerCapture,
        .endPointerCapture = host::EndPointerCapture,
        .takeWindowsMoveFlag = host::TakeWindowsMoveFlag,
        .isLegalModifier = host::IsLegalModifier,
        .pointerOutsideXWindows = PointerOutsideXWindows,
    };
    logHooks = {
        .showWarning = host::ShowWarning,
        .localizeFatalText = host::LocalizeFatalText,
        .localizeErrorFormat = host::LocalizeErrorFormat,
    };
    waitHooks = {
        .selectWithMessageLoop = host::SelectWithMessageLoop,
        .wakeMessageLoop = host::WakeMessageLoop,
        .quitMessageLoop = host::QuitMessageLoop,
    };
    chooserHooks = {
        .open = host::OpenHostChooser,
        .addHost = host::AddChooserHost,
    };
}
