// Network start and stop: Winsock and the listening connections.
#pragma once

// Starts the configured transports (configuration item 106; unset means TCP/IP) and reads the
// idle-poll count (item 104). Always 0: network problems are only logged.
int StartNetwork();
// Closes the listening connections, then stops Winsock when TCP/IP was started.
void StopNetwork();
void StartWinsock();
void StopWinsock();
