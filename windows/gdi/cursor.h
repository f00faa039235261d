// The screen's cursor procedures: the X cursor position is the Windows cursor position.
#pragma once

struct CursorRecord;
struct ScreenRec;
struct Box;

// Moves the Windows cursor to the root position; with generateEvent the core pointer gets a
// MotionNotify there at once. A null screen is the first screen.
bool WSetCursorPosition(ScreenRec *screen, int x, int y, bool generateEvent);
void WCursorLimits(ScreenRec *screen, CursorRecord *cursor, Box *hotLimits, Box *physLimits);
void WConstrainCursor(ScreenRec *screen, Box *box);
bool WDisplayCursor(ScreenRec *screen, CursorRecord *cursor);
// Puts the cursor procedures into the screen record.
void InstallCursorProcedures(ScreenRec *screen);
