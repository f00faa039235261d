// The XDMCP choices of the configuration store and the table of managers that answered a
// broadcast query, from which the user picks one.
#pragma once

#include <cstdint>

// Configuration item 47: take the first willing manager without the chooser.
extern bool XdmcpFirstWilling;
// Configuration item 109: the broadcast address is the own address's class broadcast.
extern bool XdmcpClassBroadcast;

// Once per process, before the command line is parsed: turns items 45 and 46 into the
// options "-query", "-indirect" or "-broadcast", and keeps items 47 and 109.
void ReadXdmcpConfiguration();
// At every XDMCP start and reset: empties the table and, for a broadcast without
// first-willing, opens the empty chooser (fatal when no broadcast address is registered).
void ResetHostChooser();
// A Willing from the socket address (length bytes) with the manager's host name: selected at
// once for an indirect query or with first-willing, else listed once per Internet address.
void AddXdmcpHost(const void *address, int length, const std::uint8_t *hostName,
                  int hostNameLength);
// The user picked the entry: its manager is asked for a session and the table goes.
void StartSessionWithChosenHost(int index);

// The table as the chooser shows it (tests and the dialog).
[[nodiscard]] int ChooserHostCount();
[[nodiscard]] int ChooserHostCapacity();
// The shown name of the entry; null out of range.
[[nodiscard]] const char *ChooserHostName(int index);

// The chooser dialog the Windows side shows the table in: it registers chooserHooks at
// start-up. Without it the table is kept but nothing shows it.
struct ChooserHooks {
    void (*open)();
    void (*addHost)(int index, const char *name);
};
extern ChooserHooks chooserHooks;

// Opens the (empty) chooser dialog.
void OpenHostChooser();
// The entry index (name) joined the table: the dialog lists it.
void AddChooserHost(int index, const char *name);
