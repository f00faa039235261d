"""A client that sends requests with big replies and never reads them: once its unsent output
passes the server's bound its requests wait in its socket, so the server's memory stays bounded
and the other clients are answered at once; when it reads again it gets every reply, in order
and intact.

The flooder sends all its requests at once and reads nothing for FLOOD_SECONDS (20 s is the
figure of the original report; TX_FLOOD_SECONDS changes it), while a second client times round
trips and the server's resident memory is sampled. Its requests would make several hundred MB
of replies if the server answered them all at once.

A ListFonts "*" reply (about 94 KB with Debian's fonts) is small beside what the kernel takes
into the socket before it refuses more, so the flooder runs a few dozen of them before it is
held, all in one turn (a client repeating one request keeps its turn): the round trip waiting
behind that turn is reported, not bounded; every later one is."""
import os
import socket
import struct
import time

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE
from lbx.proxy import LbxLink
from peer_helpers import status_kb, wait_for

FLOOD_SECONDS = float(os.environ.get("TX_FLOOD_SECONDS", 6))
# Growth of the server's resident memory over the flood, which is what the server holds for
# the flooders; the sanitizer build's own overhead is in the start value, so only the growth is
# bounded. A flooder is held with some 1 MiB unsent plus the reply that passed it (3 MB): about
# 5 MB per flooder here, against some 30 MB with the hold at 16 MiB and 95 MB at 64 MiB.
GROWTH_LIMIT_KB = 16 * 1024
# Two flooders at once.
TWO_GROWTH_LIMIT_KB = 2 * GROWTH_LIMIT_KB
# The server's processor time while one round trip of the other client waits: the flooder's
# turn up to its hold, about 0.02 s here (one image), against 0.3-0.5 s with the hold at 64
# MiB. A loaded machine stretches the wall time of a round trip, not this.
ROUND_TRIP_CPU_LIMIT = 0.2
# The wall time of a round trip, a bound for a server that stops answering, which a loaded
# machine keeps.
ROUND_TRIP_LIMIT = 5

IMAGE_SIDE = 1000
IMAGE_COUNT = 120  # 3 MB each on the default 24-bit screen: 360 MB in all
FONT_LIST_COUNT = 60
QUIET_COUNT = 4000
# Through a proxy link: 120 MB of replies. The link's queue is held at the same bound as a
# client's output (about 4 MB of growth here, 80 MB with the hold at 64 MiB).
LINK_IMAGE_COUNT = 40
LINK_GROWTH_LIMIT_KB = GROWTH_LIMIT_KB


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


class Flooder:
    """A raw least-significant-first client that reads nothing until asked to."""

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # A small receive window keeps what the kernel holds for the client small, so that
        # the replies pile up where the server decides about them.
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        self.sock.settimeout(CLIENT_DEADLINE)
        self.sock.connect(("127.0.0.1", 6000 + display))
        self.sock.sendall(b"l\0" + struct.pack("<HHHH2x", 11, 0, 0, 0))
        head = self.receive(8)
        assert head[0] == 1, head
        self.receive(4 * struct.unpack_from("<H", head, 6)[0])
        self.sequence = 0

    def close(self):
        self.sock.close()

    def send(self, request, count):
        self.sock.sendall(request * count)
        self.sequence += count

    def send_no_operations(self, count=QUIET_COUNT):
        """Requests without replies, more than the server reads at once: they stay in the
        socket, which remains readable while the client is held."""
        self.send(struct.pack("<BxH", 127, 1), count)

    def receive(self, count):
        data = bytearray(count)
        view = memoryview(data)
        got = 0
        while got < count:
            n = self.sock.recv_into(view[got:])
            if n == 0:
                raise EOFError(f"connection closed after {got} of {count} bytes")
            got += n
        return bytes(data)

    def reply(self):
        """The next answer: (32-byte head, extra data). Errors and events fail the test."""
        head = self.receive(32)
        assert head[0] == 1, f"not a reply: {head.hex()}"
        return head, self.receive(4 * struct.unpack_from("<I", head, 4)[0])


def get_image_request(root):
    return struct.pack("<BBHIhhHHI", 73, xp.ImageFormat.ZPixmap, 5, root, 0, 0, IMAGE_SIDE,
                       IMAGE_SIDE, 0xFFFFFFFF)


def list_fonts_request(pattern=b"*"):
    body = pad4(struct.pack("<HH", 65535, len(pattern)) + pattern)
    return struct.pack("<BxH", 49, 1 + len(body) // 4) + body


@pytest.fixture
def server(server_factory):
    """A server whose freed memory is reused at once: the sanitizer build otherwise keeps up to
    256 MB of it aside to catch late uses, which would stand in the growth measured here.
    Access control is off for the proxy link."""
    srv = server_factory()
    srv.env["ASAN_OPTIONS"] = srv.env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"
    return srv.start("-ac")


def cpu_seconds(pid):
    """The processor time the process has used (user and system)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_until_idle(pid, window=1.0, share=0.1, timeout=30):
    """Waits until the process has used less than share of a processor over a window of
    seconds; returns the share it used over the last window (the lowest seen when it never
    got there)."""
    deadline = time.monotonic() + timeout
    lowest = None
    while time.monotonic() < deadline:
        began, used = time.monotonic(), cpu_seconds(pid)
        while time.monotonic() - began < window:
            time.sleep(0.05)
        ratio = (cpu_seconds(pid) - used) / (time.monotonic() - began)
        lowest = ratio if lowest is None else min(lowest, ratio)
        if ratio < share:
            return ratio
    return lowest


def reference_image(conn, root):
    reply = conn.core.GetImage(xp.ImageFormat.ZPixmap, root, 0, 0, IMAGE_SIDE, IMAGE_SIDE,
                               0xFFFFFFFF).reply()
    return reply.depth, bytes(reply.data.buf())


def reference_font_list(conn):
    reply = conn.core.ListFonts(65535, 1, "*").reply()
    return len(reply.names), b"".join(bytes([name.name_len]) + name.name.raw
                                      for name in reply.names)


class Probe:
    """Round trips of a second client and the server's resident memory, sampled together."""

    def __init__(self, conn, pid):
        self.conn = conn
        self.pid = pid
        self.start_kb = status_kb(pid, "VmRSS")
        self.peak_kb = self.start_kb
        self.round_trips = []
        self.busy = []  # the server's processor time during each round trip

    def run(self, seconds, samples=20):
        """Round trips for the given seconds, and on until there are samples of them (a round
        trip waiting behind a long turn may take the whole time on a loaded machine)."""
        start = time.monotonic()
        end, deadline = start + seconds, start + CLIENT_DEADLINE
        while time.monotonic() < end or (len(self.round_trips) < samples and
                                         time.monotonic() < deadline):
            began, used = time.monotonic(), cpu_seconds(self.pid)
            self.conn.core.GetInputFocus().reply()
            self.round_trips.append(time.monotonic() - began)
            self.busy.append(cpu_seconds(self.pid) - used)
            self.peak_kb = max(self.peak_kb, status_kb(self.pid, "VmRSS"))

    def report(self, what):
        return (f"{what}: {len(self.round_trips)} round trips, longest "
                f"{max(self.round_trips):.3f} s, server processor time during one at most "
                f"{max(self.busy):.2f} s; server {self.start_kb // 1024} MB at the start, "
                f"{(self.peak_kb - self.start_kb) // 1024} MB more at most")


@pytest.mark.parametrize("flood", ["GetImage 1000x1000", "ListFonts *"])
def test_a_client_that_never_reads_is_held_and_then_answered_in_full(server, flood, capsys):
    conn = xcffib.connect(display=server.name)
    try:
        root = conn.get_setup().roots[0].root
        images = flood.startswith("GetImage")
        if images:
            request, count = get_image_request(root), IMAGE_COUNT
            depth, expected = reference_image(conn, root)
        else:
            request, count = list_fonts_request(), FONT_LIST_COUNT
            names, expected = reference_font_list(conn)
        conn.core.GetInputFocus().reply()
        probe = Probe(conn, server.process.pid)

        flooder = Flooder(server.display)
        try:
            flooder.send(request, count)
            flooder.send_no_operations()
            probe.run(FLOOD_SECONDS)
            with capsys.disabled():
                print("\n" + probe.report(f"{flood} x {count} for {FLOOD_SECONDS:.0f} s"))
            assert probe.peak_kb - probe.start_kb < GROWTH_LIMIT_KB, probe.report(flood)
            first = 0 if images else 1
            assert max(probe.round_trips[first:]) < ROUND_TRIP_LIMIT, probe.report(flood)
            assert max(probe.busy[first:]) < ROUND_TRIP_CPU_LIMIT, probe.report(flood)
            # Held, the flooder costs the server nothing: it sleeps until the flooder reads.
            busy = wait_until_idle(server.process.pid)
            assert busy < 0.1, f"the server used {busy:.0%} of a processor while the flooder was held"

            # Everything comes, in order and whole.
            for sequence in range(1, count + 1):
                head, data = flooder.reply()
                assert struct.unpack_from("<H", head, 2)[0] == sequence
                if images:
                    assert head[1] == depth
                    assert data == expected, f"reply {sequence} differs"
                else:
                    assert struct.unpack_from("<H", head, 8)[0] == names
                    assert data[:len(expected)] == expected, f"reply {sequence} differs"
                    assert not any(data[len(expected):])
            # And the connection goes on.
            flooder.send(struct.pack("<BxH", 43, 1), 1)
            head, _ = flooder.reply()
            assert struct.unpack_from("<H", head, 2)[0] == count + QUIET_COUNT + 1
        finally:
            flooder.close()
    finally:
        conn.disconnect()


def test_a_held_client_that_leaves_costs_the_others_nothing(server):
    """Flooders that leave while held (one at a time and two at once) are closed; the server
    serves the others throughout and a later flooder is held and answered as the first."""
    conn = xcffib.connect(display=server.name)
    try:
        root = conn.get_setup().roots[0].root
        depth, expected = reference_image(conn, root)
        probe = Probe(conn, server.process.pid)
        descriptors = len(os.listdir(f"/proc/{server.process.pid}/fd"))
        for group in (1, 2):
            flooders = [Flooder(server.display) for _ in range(group)]
            for flooder in flooders:
                flooder.send(get_image_request(root), IMAGE_COUNT)
                flooder.send_no_operations()
            probe.run(1)
            for flooder in flooders:
                flooder.close()
            probe.run(1)
            print("\n" + probe.report(f"{group} leaving"))
            # Closed on the server's side too: their sockets are gone.
            assert wait_for(lambda: len(os.listdir(f"/proc/{server.process.pid}/fd")) ==
                            descriptors, CLIENT_DEADLINE), "a flooder that left is still open"
        report = probe.report("leaving flooders")
        assert max(probe.round_trips) < ROUND_TRIP_LIMIT, report
        assert max(probe.busy) < ROUND_TRIP_CPU_LIMIT, report
        assert probe.peak_kb - probe.start_kb < TWO_GROWTH_LIMIT_KB, report

        last = Flooder(server.display)
        try:
            last.send(get_image_request(root), 3)
            probe.run(1)
            for sequence in (1, 2, 3):
                head, data = last.reply()
                assert struct.unpack_from("<H", head, 2)[0] == sequence
                assert (head[1], data) == (depth, expected)
        finally:
            last.close()
    finally:
        conn.disconnect()


def test_a_proxy_link_that_stops_reading_is_held_as_one_client(server):
    """A client behind an LBX proxy floods; the proxy reads nothing from the link meanwhile.
    The link's queue is held at the bound (all its clients wait, as they share its socket),
    a direct client is served, and the proxied client then gets every reply in order."""
    conn = xcffib.connect(display=server.name)
    try:
        root = conn.get_setup().roots[0].root
        depth, expected = reference_image(conn, root)
        link = LbxLink(server.display)
        link.start_proxy()
        link.new_client(1)
        assert link.next_message(1)[0] == 1
        probe = Probe(conn, server.process.pid)
        body = struct.pack("<IhhHHI", root, 0, 0, IMAGE_SIDE, IMAGE_SIDE, 0xFFFFFFFF)
        for _ in range(LINK_IMAGE_COUNT):
            link.core(1, 73, body, detail=xp.ImageFormat.ZPixmap)
        probe.run(FLOOD_SECONDS)
        report = probe.report(f"through a link, GetImage x {LINK_IMAGE_COUNT}")
        print("\n" + report)
        assert probe.peak_kb - probe.start_kb < LINK_GROWTH_LIMIT_KB, report
        assert max(probe.round_trips) < ROUND_TRIP_LIMIT, report
        assert max(probe.busy) < ROUND_TRIP_CPU_LIMIT, report
        for sequence in range(1, LINK_IMAGE_COUNT + 1):
            message = link.next_message(1)
            assert message[0] == 1
            assert struct.unpack_from("<H", message, 2)[0] == sequence
            assert (message[1], message[32:]) == (depth, expected), f"reply {sequence} differs"
        link.sock.close()
    finally:
        conn.disconnect()
