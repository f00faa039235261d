// XTEST: input injection for test clients.
#pragma once

// Registers XTEST.
void InitXTest();
