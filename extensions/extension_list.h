// The built-in extensions, started once per server generation.
#pragma once

// Runs each extension's initialisation in the fixed order that decides the major opcodes,
// event and error codes clients see; each registers with the extension registry. An extension
// this build does not offer yet holds its slot, so no later number moves. "-tst" leaves out
// the test extensions, and the keyboard extension comes only with "+kb".
void InitBuiltinExtensions(int argc, char **argv);
