// The X11 error codes a request handler returns: 0 is Success, the protocol's codes
// (BadRequest = 1 ... BadImplementation = 17) are generated from its description.
#pragma once

#include "wire/xproto_constants.h"

constexpr int Success = 0;
