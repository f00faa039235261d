// The built-in extensions, started once per server generation.
#pragma once

// Runs each extension's initialisation in the fixed order that decides the major opcodes,
// event and error codes clients see; each registers with the extension registry.
void InitBuiltinExtensions(int argc, char **argv);
