// The server's main function.
#pragma once

struct CursorRecord;

// Runs the server one generation after another with the argument vector WinMain built;
// returns only when the server terminates. WinMain calls it exactly once.
int ServerMain(int argc, char **argv);

// The root cursor of the generation (glyph 0 of the cursor font), and the arrow cursor the
// Windows side shows (glyph 132, or the root cursor when that glyph cannot be made).
extern CursorRecord *rootCursor;
extern CursorRecord *ArrowRootCursor;
