// Test driver: faults of Winsock send. A test makes a socket's next sends fail with a Winsock
// error (WSAEWOULDBLOCK, WSAEMSGSIZE...) or take fewer bytes, to reach the write paths that a
// local TCP connection never takes.
#pragma once

#include <winsock.h>

namespace platform::testing {

// One planned result of send on the socket: with error non-zero the call fails with it (for
// calls of more than minimumLength bytes; smaller ones pass through and keep the fault);
// with error 0 it writes at most byteLimit bytes. Faults of a socket are used in the order
// given.
void AddSendFault(SOCKET socket, int error, int byteLimit, int minimumLength = 0);
// Drops every planned fault.
void ClearSendFaults();

// For send: the fault that applies to this call, if any (consumed unless kept).
bool TakeSendFault(SOCKET socket, int length, int *error, int *byteLimit);

} // namespace platform::testing
