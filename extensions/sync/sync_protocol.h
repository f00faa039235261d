// The SYNC extension's protocol constants and the numbers the registry gave it this generation.
#pragma once

#include <cstdint>

// Events and errors relative to the bases (XSyncCounterNotify, XSyncBadCounter ...), trigger
// value types and test types (XSyncAbsolute, XSyncPositiveTransition ...), the trigger and
// alarm attribute masks (XSyncCACounter ...) and alarm states (XSyncAlarmActive ...).
#include "wire/sync_constants.h"

// The attribute masks of a trigger.
constexpr std::uint32_t XSyncCAAllTrigger = 15;

// Set by SyncExtensionInit for the generation.
extern int SyncReqCode;
extern int SyncEventBase;
extern int SyncErrorBase;
