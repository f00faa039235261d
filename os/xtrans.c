/* The X transport layer (xtrans), compiled into the server for TCP only.
 *
 * Xtrans.h is read first with XSERV_t so that every entry point gets the server's prefix
 * (_XSERVTrans...). XSERV_t is then withdrawn so that the transport's diagnostics use its
 * own printing routine instead of a server header named "os.h"; that routine's output is
 * sent to the server's log. */
#include <stdarg.h>
#include <signal.h>
#include <stdio.h>

#define TRANS_SERVER
#define TCPCONN
#define X_TCP_PORT 6000
#define XTRANSDEBUG 1 /* errors only */
#define XSERV_t
#include <X11/Xtrans/Xtrans.h>
#undef XSERV_t

#include "os/xtrans.h"

void TransportVErrorF(const char *format, va_list args);
#define vfprintf(stream, format, args) TransportVErrorF(format, args)
#include <X11/Xtrans/transport.c>
#undef vfprintf

void TransportIgnoreBrokenPipes(void) {
#ifdef SIGPIPE
    static int done = 0;
    if (!done) {
        /* A peer that went away makes a write fail with EPIPE instead of ending the server.
         * (Winsock raises no signal: there a failed send only returns its error.) */
        signal(SIGPIPE, SIG_IGN);
        done = 1;
    }
#endif
}

int TransportWritev(XtransConnInfo connection, const TransportPiece *pieces, int count) {
    struct iovec vector[TRANSPORT_MAX_PIECES];
    TransportIgnoreBrokenPipes();
    if (count < 0 || count > TRANSPORT_MAX_PIECES) {
        errno = EINVAL;
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        vector[i].iov_base = (void *)pieces[i].data;
        vector[i].iov_len = pieces[i].length;
    }
    return _XSERVTransWritev(connection, vector, count);
}

int TransportGetPeerAddress(XtransConnInfo connection, int *family, int *length,
                            unsigned char **address) {
    Xtransaddr *peer = NULL;
    if (_XSERVTransGetPeerAddr(connection, family, length, &peer) < 0) {
        return -1;
    }
    *address = (unsigned char *)peer;
    return 0;
}

void TransportFreeAddress(unsigned char *address) {
    free(address);
}
