// The low-bandwidth extension's property cache: property data held by proxies and the clients
// waiting for it.
#pragma once

// Removes the clients that are going away from every list of clients waiting for property
// data from a proxy. Called by CloseDownClient.
void LbxDropClosedTagWaiters();
