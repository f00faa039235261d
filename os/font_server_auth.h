// The authorization record the server sends to font servers: the protocol name
// "hp-hostname-1" and this host's name, each with its terminating zero, after their two
// big-endian lengths.
#pragma once

#include <cstdint>

// Builds the record on the first call and hands back the same block afterwards; returns the
// number of records (1).
int BuildFontServerHostAuth(const std::uint8_t **block, int *size, void *client);
