// Small helpers shared by the core.
#pragma once

#include <cstddef>

#include "core/client.h"

// Copies length bytes of source to destination, lowering the ISO Latin-1 capitals (65-90,
// 192-214, 216-222) by adding 32, then appends a zero byte: destination holds length + 1 bytes.
void CopyISOLatin1Lowered(unsigned char *destination, const unsigned char *source,
                          std::size_t length);

// Does nothing and returns 0 (Success): the delete function of resource type 0.
int NoopProc(void *value, XID id);
