// The major opcodes of the core requests, by the request's name (X_CreateWindow = 1 ...):
// generated with the protocol's other constants from its description.
#pragma once

#include "wire/xproto_constants.h"
