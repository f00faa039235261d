// The transport connections of the xtrans dependency (TCP only), as the OS layer uses them.
// The entry points are xtrans's own, with the server prefix; this header declares them
// without the system socket headers, so that it can sit beside <windows.h> and Winsock.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// xtrans's connection record; opaque here.
#ifndef _XTRANS_H_
typedef struct _XtransConnInfo *XtransConnInfo;
#define TRANS_NONBLOCKING 1
#define TRANS_RESET_NOOP 1
#define TRANS_RESET_NEW_FD 2
#define TRANS_RESET_FAILURE 3

// Listeners on every transport for the port string (the display number; TCP adds 6000).
// Returns 0 when at least one could be made, -1 otherwise; partial is set when some failed.
// The array is the caller's (free with free()).
int _XSERVTransMakeAllCOTSServerListeners(const char *port, int *partial, int *count,
                                          XtransConnInfo **connections);
// TRANS_RESET_NOOP, TRANS_RESET_NEW_FD (take the descriptor anew) or TRANS_RESET_FAILURE.
int _XSERVTransResetListener(XtransConnInfo listener);
// A new connection, or null with status set.
XtransConnInfo _XSERVTransAccept(XtransConnInfo listener, int *status);
int _XSERVTransSetOption(XtransConnInfo connection, int option, int argument);
int _XSERVTransIsLocal(XtransConnInfo connection);
// The socket descriptor of the connection.
int _XSERVTransGetConnectionNumber(XtransConnInfo connection);
// Bytes read, 0 at end of stream, -1 with errno.
int _XSERVTransRead(XtransConnInfo connection, char *buffer, int size);
int _XSERVTransWrite(XtransConnInfo connection, char *buffer, int size);
int _XSERVTransDisconnect(XtransConnInfo connection);
// Closes the socket and frees the record.
int _XSERVTransClose(XtransConnInfo connection);
#endif

// One piece of a gathered write.
typedef struct {
    const void *data;
    unsigned long length;
} TransportPiece;
#define TRANSPORT_MAX_PIECES 3

// Makes writes to a connection whose peer went away fail (EPIPE) instead of raising SIGPIPE.
void TransportIgnoreBrokenPipes(void);
// Writes up to TRANSPORT_MAX_PIECES pieces in one call: bytes written, or -1 with errno.
int TransportWritev(XtransConnInfo connection, const TransportPiece *pieces, int count);
// The peer's socket address (family AF_INET 2 with a sockaddr_in for TCP). 0 on success; the
// address is then the caller's, freed with TransportFreeAddress.
int TransportGetPeerAddress(XtransConnInfo connection, int *family, int *length,
                            unsigned char **address);
void TransportFreeAddress(unsigned char *address);

#ifdef __cplusplus
}
#endif
