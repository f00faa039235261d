// The SYNC extension's protocol constants and the numbers the registry gave it this generation.
#pragma once

#include <cstdint>

// Events and errors, relative to the bases.
constexpr int XSyncCounterNotify = 0;
constexpr int XSyncAlarmNotify = 1;
constexpr int XSyncBadCounter = 0;
constexpr int XSyncBadAlarm = 1;

// Trigger value types and test types.
constexpr std::uint32_t XSyncAbsolute = 0;
constexpr std::uint32_t XSyncRelative = 1;
constexpr std::uint32_t XSyncPositiveTransition = 0;
constexpr std::uint32_t XSyncNegativeTransition = 1;
constexpr std::uint32_t XSyncPositiveComparison = 2;
constexpr std::uint32_t XSyncNegativeComparison = 3;

// Trigger and alarm attribute masks.
constexpr std::uint32_t XSyncCACounter = 1;
constexpr std::uint32_t XSyncCAValueType = 2;
constexpr std::uint32_t XSyncCAValue = 4;
constexpr std::uint32_t XSyncCATestType = 8;
constexpr std::uint32_t XSyncCADelta = 16;
constexpr std::uint32_t XSyncCAEvents = 32;
constexpr std::uint32_t XSyncCAAllTrigger = 15;

// Alarm states.
constexpr std::uint8_t XSyncAlarmActive = 0;
constexpr std::uint8_t XSyncAlarmInactive = 1;
constexpr std::uint8_t XSyncAlarmDestroyed = 2;

// Set by SyncExtensionInit for the generation.
extern int SyncReqCode;
extern int SyncEventBase;
extern int SyncErrorBase;
