// Running the keymap compiler: its program, its argument vectors and the server's private
// folder for what it reads and writes.
#pragma once

#include <string>
#include <vector>

// The compiler: $TESSELLAN_XKBCOMP, else /usr/bin/xkbcomp.
[[nodiscard]] std::string XkbCompilerPath();
// The compiler's warning level for the debugging flags: 1 to 10.
[[nodiscard]] int XkbCompilerWarningLevel(unsigned debugFlags);
// The server's private folder for compiled keymaps and compiler input (made on first use with
// mode 0700 under the temporary folder, removed at exit); empty when it cannot be made.
[[nodiscard]] const std::string &XkbPrivateDirectory();
// Removes the private folder and what is left in it (exit, tests).
void XkbRemovePrivateDirectory();

// The compiler's arguments (after the program name) for a named keymap "file(map)" compiled to
// outputPath; empty when the name holds a character other than letters, digits, "-", "_" and
// "/", or when it is too long.
[[nodiscard]] std::vector<std::string> XkbNamedKeymapArguments(const std::string &keymapName,
                                                               const std::string &outputPath,
                                                               std::string *outputName);
// The compiler's arguments for a keymap source read from standard input.
[[nodiscard]] std::vector<std::string> XkbComponentKeymapArguments(const std::string &outputPath);
// The output name of a keymap (the part after its last "/", made safe), or "server-<display>".
[[nodiscard]] std::string XkbKeymapOutputName(const char *keymapName);

// Runs the compiler with the arguments, its standard input from inputPath (or none), its
// messages to the log; true when it ended by itself within 10 s with exit status 0. A
// compiler that others may write is not run.
[[nodiscard]] bool XkbRunCompiler(const std::vector<std::string> &arguments, const char *inputPath);
// As XkbRunCompiler, with the compiler's standard output written to outputPath (created
// exclusively; its messages still go to the log); true when it ran and ended by itself,
// whatever its exit status.
[[nodiscard]] bool XkbRunCompilerTo(const std::vector<std::string> &arguments,
                                    const char *inputPath, const char *outputPath);
// A new file name in the private folder (not created; unique within the process).
[[nodiscard]] std::string XkbPrivateFileName(const char *stem, const char *suffix);
