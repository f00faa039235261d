// The server's main function.
#pragma once

// Runs the server one generation after another with the argument vector WinMain built;
// returns only when the server terminates. WinMain calls it exactly once.
int ServerMain(int argc, char **argv);
