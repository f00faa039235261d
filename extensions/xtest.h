// XTEST: synthetic key, button and pointer input from clients, cursor comparison, and exemption
// from server grabs.
#pragma once

// Set while an XTEST request runs; the core pointer processing then leaves its count of held
// buttons alone (that count comes from the Windows side's messages).
extern bool XTestRequestActive;

// Registers XTEST.
void InitXTest();
