"""XC-APPGROUP through raw requests in both byte orders (no protocol description of it exists
for xcffib)."""
import os
import socket
import subprocess
import struct

import pytest

from conftest import CLIENT_DEADLINE

BAD_MATCH, BAD_WINDOW, BAD_ACCESS, BAD_LENGTH = 8, 3, 10, 16
SINGLE_SCREEN, DEFAULT_ROOT, ROOT_VISUAL, DEFAULT_COLORMAP, LEADER = 1, 2, 4, 8, 64


def pad(data):
    return data + b"\0" * (-len(data) % 4)


class Raw:
    """A connection in the byte order given ('<' or '>') sending requests as bytes."""

    def __init__(self, display, order="<"):
        self.o = order
        self.sock = socket.create_connection(("127.0.0.1", 6000 + display), 5)
        self.sock.settimeout(CLIENT_DEADLINE)
        self.sock.sendall(struct.pack(order + "BxHHHHxx", ord("l" if order == "<" else "B"),
                                      11, 0, 0, 0))
        head = self.read(8)
        assert head[0] == 1
        block = self.read(4 * struct.unpack(order + "H", head[6:8])[0])
        self.base = struct.unpack_from(order + "I", block, 4)[0]
        vendor, formats = struct.unpack_from(order + "H", block, 16)[0], block[21]
        root = 32 + len(pad(b"x" * vendor)) + 8 * formats
        self.root, self.colormap = struct.unpack_from(order + "II", block, root)
        self.root_visual = struct.unpack_from(order + "I", block, root + 32)[0]
        self.next_id = 1
        self.major = None
        self.seq = 0

    def read(self, count):
        data = b""
        while len(data) < count:
            piece = self.sock.recv(count - len(data))
            assert piece, "connection closed"
            data += piece
        return data

    def new_id(self):
        self.next_id += 1
        return self.base + self.next_id

    def request(self, major, minor, body=b""):
        """The reply, the error tuple, or 1 for a request without reply, found by syncing
        with GetInputFocus and telling the answers apart by sequence number."""
        data = pad(body)
        self.sock.sendall(struct.pack(self.o + "BBH", major, minor, 1 + len(data) // 4) + data)
        self.sock.sendall(struct.pack(self.o + "BxH", 43, 1))
        self.seq += 2
        result = 1
        while True:
            first = self.read(32)
            seq = struct.unpack_from(self.o + "H", first, 2)[0]
            if first[0] == 0:
                result = ("error", first[1], struct.unpack_from(self.o + "I", first, 4)[0])
                continue
            extra = struct.unpack_from(self.o + "I", first, 4)[0]
            reply = first + self.read(4 * extra)
            if seq == self.seq & 0xFFFF:
                return result
            result = reply

    def xag(self, minor, *words, fmt=None):
        if self.major is None:
            name = b"XC-APPGROUP"
            reply = self.request(98, 0, struct.pack(self.o + "Hxx", len(name)) + name)
            assert isinstance(reply, bytes) and reply[8] == 1, "XC-APPGROUP not listed"
            self.major, self.error = reply[9], reply[11]
        body = struct.pack(self.o + (fmt or "I" * len(words)), *words)
        return self.request(self.major, minor, body)

    def close(self):
        self.sock.close()


@pytest.fixture
def raw(server):
    conn = Raw(server.display)
    yield conn
    conn.close()


def attributes(conn, group):
    reply = conn.xag(3, group)
    assert isinstance(reply, bytes), reply
    return struct.unpack_from(conn.o + "IIIIIBB", reply, 8)


def test_version_and_groups(raw):
    reply = raw.xag(0, 1, 0, fmt="HH")
    assert struct.unpack_from("<HH", reply, 8) == (1, 0)

    group = raw.new_id()
    assert raw.xag(1, group, 0) == ("error", BAD_WINDOW, 0)  # no default root
    child = raw.new_id()
    raw.request(1, 0, struct.pack("<IIhhHHHHII", child, raw.root, 0, 0, 10, 10, 0, 1, 0, 0))
    assert raw.xag(1, group, DEFAULT_ROOT, child) == ("error", BAD_WINDOW, child)
    # A visual the screen lacks: refused, and nothing remains under the id.
    assert raw.xag(1, group, DEFAULT_ROOT | ROOT_VISUAL, raw.root, 0x7777)[:2] == \
        ("error", BAD_MATCH)
    assert raw.xag(3, group) == ("error", raw.error, group)
    # Every named attribute needs its word.
    assert raw.xag(1, group, DEFAULT_ROOT | ROOT_VISUAL, raw.root)[:2] == ("error", BAD_LENGTH)

    assert raw.xag(1, group, DEFAULT_ROOT, raw.root) == 1
    assert attributes(raw, group) == (raw.root, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0)
    # An embedded group: one screen, colormap None, the creator as its leader.
    embedded = raw.new_id()
    mask = SINGLE_SCREEN | DEFAULT_ROOT | DEFAULT_COLORMAP | LEADER
    assert raw.xag(1, embedded, mask, 1, raw.root, 0, 0) == 1
    assert attributes(raw, embedded) == (raw.root, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1)
    # The screen's own visual and colormap are accepted.
    third = raw.new_id()
    mask = DEFAULT_ROOT | ROOT_VISUAL | DEFAULT_COLORMAP
    assert raw.xag(1, third, mask, raw.root, raw.root_visual, raw.colormap) == 1

    # No client is in any group.
    assert raw.xag(4, raw.root)[:2] == ("error", BAD_MATCH)
    for gone in (group, embedded, third):
        assert raw.xag(2, gone) == 1
        assert raw.xag(3, gone) == ("error", raw.error, gone)
    assert raw.xag(2, group) == ("error", raw.error, group)


@pytest.mark.parametrize("order", ["<", ">"])
def test_associations(server, order):
    conn = Raw(server.display, order)
    try:
        # X11 window type: refused; a Win32 window from this (local) host: accepted, unstored.
        assert conn.xag(5, conn.root, 0, 0, fmt="IHH")[:2] == ("error", BAD_MATCH)
        assert conn.xag(5, conn.root, 2, 0, fmt="IHH") == 1
        assert conn.xag(6, conn.root) == 1
        group = conn.new_id()
        assert conn.xag(1, group, DEFAULT_ROOT, conn.root) == 1
        assert attributes(conn, group) == (conn.root, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0)
    finally:
        conn.close()


def test_libxext_calls(server, tmp_path):
    """The library's own calls: version, an embedded group with colormap None, the
    non-embedded call (which names no default root, so the server refuses it with BadWindow),
    a query for a client in no group, and destroying twice."""
    source = os.path.join(os.path.dirname(__file__), "c", "appgroup_client.c")
    program = tmp_path / "appgroup_client"
    subprocess.run(["cc", "-Wall", "-Werror", "-o", str(program), source, "-lXext", "-lX11"],
                   check=True, timeout=60)
    done = subprocess.run([str(program)], env=server.client_env(), capture_output=True,
                          text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "version 1 1.0"
    assert lines[1] == "embedded 1 error=0"
    facts = dict(word.split("=") for word in lines[2].split()[2:])
    assert lines[2].split()[1] == "1"
    root_visual = Raw(server.display).root_visual
    assert facts == {"root": "screen", "visual": str(root_visual), "colormap": "0",
                     "black": "ffffffff", "white": "ffffffff", "leader": "1", "single": "1"}
    assert lines[3:] == ["after attributes error=0", f"nonembedded 1 error={BAD_WINDOW}",
                         f"query 0 error={BAD_MATCH}", "destroy error=0",
                         "destroy again error=yes"]
