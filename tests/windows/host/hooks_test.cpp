// The Windows side's operations behind every hook of the lower layers: a slot left at its
// default would make the server quietly do the least (no trace, no Windows window for a map,
// no warning box) with nothing failing.
#include <gtest/gtest.h>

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

namespace {

TEST(HostHooks, EverySlotHoldsTheHostOperation) {
    // Registered before main (tests/support/host_hooks.cpp), as WinMain does first of all.
    EXPECT_EQ(traceHooks.newClient, host::TraceNewClient);
    EXPECT_EQ(traceHooks.record, host::TraceRecord);
    EXPECT_EQ(traceHooks.replyData, host::TraceReplyData);
    EXPECT_EQ(traceHooks.request, host::TraceRequest);
    EXPECT_EQ(traceHooks.unknownRequest, host::TraceUnknownRequest);

    EXPECT_EQ(windowHooks.runDispatch, host::WRunDispatch);
    EXPECT_EQ(windowHooks.createRootWindow, host::WCreateRootWindow);
    EXPECT_EQ(windowHooks.mapWindow, host::WMapWindow);
    EXPECT_EQ(windowHooks.restackTopLevel, host::RestackTopLevelHwnd);
    EXPECT_EQ(windowHooks.windowManagerStarted, host::XWindowManagerStarted);
    EXPECT_EQ(windowHooks.windowManagerGone, host::XWindowManagerGone);
    EXPECT_EQ(windowHooks.topLevelNoneCursor, host::GetTopLevelNoneCursor);
    EXPECT_EQ(windowHooks.updateWmState, host::UpdateWmState);
    EXPECT_EQ(windowHooks.iconifyTopLevel, host::IconifyTopLevel);

    EXPECT_EQ(clipboardHooks.initBridge, host::InitClipboardBridge);
    EXPECT_EQ(clipboardHooks.extraTarget, host::ExtraClipboardTarget);
    EXPECT_EQ(clipboardHooks.kanjiLoaded, host::KanjiDllLoaded);
    EXPECT_EQ(clipboardHooks.noteLocalBridgeClient, host::NoteLocalBridgeClient);
    EXPECT_EQ(clipboardHooks.localBridgeClientGone, host::LocalBridgeClientGone);

    EXPECT_EQ(visibilityHooks.invalidateCache, host::InvalidateVisibleRegionCache);
    EXPECT_EQ(visibilityHooks.hwndVisibleRegion, host::GetHwndVisibleRegion);

    EXPECT_EQ(instanceHooks.markTerminating, host::MarkInstanceTerminating);

    EXPECT_EQ(inputHooks.pointerRootPosition, host::GetPointerRootPosition);
    EXPECT_EQ(inputHooks.colormapFocusPolicy, host::GetColormapFocusPolicy);
    EXPECT_EQ(inputHooks.beginPointerCapture, host::BeginPointerCapture);
    EXPECT_EQ(inputHooks.endPointerCapture, host::EndPointerCapture);
    EXPECT_EQ(inputHooks.takeWindowsMoveFlag, host::TakeWindowsMoveFlag);
    EXPECT_EQ(inputHooks.isLegalModifier, host::IsLegalModifier);
    EXPECT_EQ(inputHooks.pointerOutsideXWindows, PointerOutsideXWindows);

    EXPECT_EQ(logHooks.showWarning, host::ShowWarning);
    EXPECT_EQ(logHooks.localizeFatalText, host::LocalizeFatalText);
    EXPECT_EQ(logHooks.localizeErrorFormat, host::LocalizeErrorFormat);

    EXPECT_EQ(waitHooks.selectWithMessageLoop, host::SelectWithMessageLoop);
    EXPECT_EQ(waitHooks.wakeMessageLoop, host::WakeMessageLoop);
    EXPECT_EQ(waitHooks.quitMessageLoop, host::QuitMessageLoop);

    EXPECT_EQ(chooserHooks.open, host::OpenHostChooser);
    EXPECT_EQ(chooserHooks.addHost, host::AddChooserHost);
}

} // namespace
