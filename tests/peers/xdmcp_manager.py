"""A scripted XDMCP display manager on 127.0.0.1: it receives the server's packets and
answers what a test tells it, in the XDMCP version 1 wire format (big-endian CARD16/CARD32,
ARRAY8 as a 16-bit length and bytes, ARRAY16 and ARRAYofARRAY8 with an 8-bit count)."""
import socket
import struct

BROADCAST_QUERY, QUERY, INDIRECT_QUERY = 1, 2, 3
WILLING, UNWILLING, REQUEST, ACCEPT, DECLINE, MANAGE, REFUSE, FAILED, KEEPALIVE, ALIVE = \
    range(5, 15)


def array8(data):
    return struct.pack(">H", len(data)) + data


def packet(opcode, body, version=1, length=None):
    return struct.pack(">HHH", version, opcode, len(body) if length is None else length) + body


class Reader:
    """Reads the fields of a packet body in order; every read checks the bytes are there."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        assert self.at + n <= len(self.data), "packet too short"
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def card8(self):
        return self.take(1)[0]

    def card16(self):
        return struct.unpack(">H", self.take(2))[0]

    def card32(self):
        return struct.unpack(">I", self.take(4))[0]

    def array8(self):
        return self.take(self.card16())

    def array16(self):
        return [self.card16() for _ in range(self.card8())]

    def array_of_array8(self):
        return [self.array8() for _ in range(self.card8())]

    def done(self):
        assert self.at == len(self.data), "bytes after the last field"


class Manager:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.client = None

    def close(self):
        self.sock.close()

    def receive(self, timeout=10):
        """(opcode, Reader of the body) of the next packet, its header checked; the sender
        becomes the client answered by send()."""
        self.sock.settimeout(timeout)
        data, self.client = self.sock.recvfrom(8192)
        version, opcode, length = struct.unpack(">HHH", data[:6])
        assert version == 1
        assert length == len(data) - 6, f"header length {length}, body {len(data) - 6}"
        return opcode, Reader(data[6:])

    def expect(self, opcode, timeout=10):
        got, body = self.receive(timeout)
        assert got == opcode, f"expected opcode {opcode}, got {got}"
        return body

    def nothing(self, timeout=0.5):
        self.sock.settimeout(timeout)
        try:
            data, _ = self.sock.recvfrom(8192)
        except socket.timeout:
            return True
        raise AssertionError(f"unexpected packet {data!r}")

    def send(self, data, to=None):
        self.sock.sendto(data, to or self.client)

    def willing(self, host=b"manager", status=b"ready"):
        self.send(packet(WILLING, array8(b"") + array8(host) + array8(status)))

    def accept(self, session, cookie, authentication=b""):
        self.send(packet(ACCEPT, struct.pack(">I", session) + array8(authentication) +
                         array8(b"") + array8(b"MIT-MAGIC-COOKIE-1") + array8(cookie)))
