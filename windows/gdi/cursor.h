// The screen's cursor procedures: each X cursor becomes a Windows cursor of the system cursor
// size, showing an X cursor makes its Windows cursor current, and the X cursor position is the
// Windows cursor position.
#pragma once

struct CursorRecord;
struct ScreenRec;
struct Box;

bool WRealizeCursor(ScreenRec *screen, CursorRecord *cursor);
bool WUnrealizeCursor(ScreenRec *screen, CursorRecord *cursor);
void WRecolorCursor(ScreenRec *screen, CursorRecord *cursor, bool displayed);
bool WDisplayCursor(ScreenRec *screen, CursorRecord *cursor);
// Moves the Windows cursor to the root position (scrolling the single-window frame to bring it
// into view); with generateEvent the core pointer gets a MotionNotify there at once. A null
// screen is the first screen.
bool WSetCursorPosition(ScreenRec *screen, int x, int y, bool generateEvent);
void WCursorLimits(ScreenRec *screen, CursorRecord *cursor, Box *hotLimits, Box *physLimits);
void WConstrainCursor(ScreenRec *screen, Box *box);
// Shows the current cursor again (Windows resets the shape as the mouse moves).
void ApplyCurrentCursor();
// Puts the cursor procedures into the screen record.
void InstallCursorProcedures(ScreenRec *screen);
