// What the Winsock layer remembers about a socket (a host descriptor), and its error mapping.
#pragma once

#include <optional>

#include <windows.h>
#include <winsock.h>

namespace platform {

struct SocketState {
    bool fresh = false;         // a stream socket made here, neither connected nor listening yet
    bool connecting = false;    // a non-blocking connect made through this layer is under way
    bool connectFailed = false; // that connect failed: nothing more is posted
    // The WSAAsyncSelect registration; events 0 means none.
    HWND notifyWindow = nullptr;
    UINT notifyMessage = 0;
    LONG events = 0;
    LONG enabled = 0;        // registered events that may be posted now
    bool listening = false;  // as found at registration
    bool stream = true;      // as found at registration
    bool peerClosed = false; // the peer stopped sending: no longer watched for reading
    bool terminal = false;   // hung up or failed: no longer watched while blocking
};

// The state of a descriptor, or null when the layer knows nothing of it.
SocketState *FindSocketState(int fd);
// The state of a descriptor, made fresh when missing.
SocketState &SocketStateFor(int fd);
// Drops what is known of a descriptor (closed, or new under a reused number).
void ForgetSocket(int fd);

// Enables events of the socket's registration again: the calls that re-enable an event on
// Windows (recv for FD_READ, accept for FD_ACCEPT, a blocked send for FD_WRITE...) call it.
void ReenableSocketEvents(int fd, LONG events);

// Gives an accepted socket the registration of its listener, as Winsock does.
void InheritRegistration(int listener, int accepted);

// Drops every registration (test driver only).
void ResetSocketsForTest();

// The descriptor of a SOCKET, or nothing when the value cannot be one.
std::optional<int> SocketDescriptor(SOCKET s);

// The descriptor of s when it is a socket; otherwise sets WSAENOTSOCK and gives nothing.
std::optional<int> SocketOrFail(SOCKET s);

// The Winsock error number for a host errno value.
int WinsockErrorFromErrno(int error);

// Sets the Winsock error of a failed host call (negative errno) and returns SOCKET_ERROR.
int FailSocketCall(int negativeErrno);

// Sets a Winsock error number and returns SOCKET_ERROR.
int FailWithWinsockError(int error);

} // namespace platform
