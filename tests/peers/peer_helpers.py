"""Small helpers several peer test files share: raw sockets, waits and core requests."""
import os
import select
import socket
import struct
import time
import zlib

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE


def receive(sock, count):
    """Up to count bytes from sock: fewer only when the server closed the connection."""
    data = b""
    while len(data) < count:
        piece = sock.recv(count - len(data))
        if not piece:
            break
        data += piece
    return data


def wait_for(predicate, timeout=5.0):
    """predicate()'s first true value within timeout, else its value at the end."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


def wait_for_log(server, text, timeout=10):
    """Waits for a line of the server's log: the positive sign that it has done something."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if text in server.log():
            return
        time.sleep(0.02)
    pytest.fail(f"no {text!r} in the log:\n{server.log()}")


# The core protocol's error codes by xcffib's error classes.
ERROR_CODES = {cls: code for code, cls in xp._errors.items()}


def protocol_error(cookie):
    """The error a request ends with: the one its reply or (without a reply) its check raises."""
    with pytest.raises(xcffib.Error) as raised:
        if isinstance(cookie, xcffib.VoidCookie):
            cookie.check()
        else:
            cookie.reply()
    return raised.value


def wait_for_top_level(conn, client, timeout=CLIENT_DEADLINE):
    """The first top-level mapped since conn selected SubstructureNotify on the root, while
    the client runs."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        event = conn.poll_for_event()
        if isinstance(event, xp.MapNotifyEvent):
            return event.window
        if event is None:
            assert client.poll() is None, client.stderr.read()
            time.sleep(0.05)
    raise AssertionError(f"{client.args[0]} mapped no window within {timeout} s")


def same_pixels(got, pixels, bpp):
    """Whether image data read back holds the pixels (only the 24 bits of a 32-bit pixel)."""
    if len(got) != len(pixels):
        return False
    if bpp == 24:
        return got == pixels
    return all(got[k::4] == pixels[k::4] for k in range(3))


def decode_png(data):
    """8-bit RGB PNG bytes as (width, height, rows of bytes)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    offset, idat, width, height = 8, b"", 0, 0
    while offset < len(data):
        length, kind = struct.unpack_from(">I4s", data, offset)
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            width, height, bit_depth, colour_type = struct.unpack_from(">IIBB", body)
            assert (bit_depth, colour_type) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def font_properties(conn, reply):
    """A QueryFont reply's properties by the names of their atoms."""
    return {conn.core.GetAtomName(p.name).reply().name.to_string(): p.value
            for p in reply.properties}


def closing(client):
    """A fixture's body for a scripted client with an xcffib connection: yields the client,
    then disconnects it."""
    yield client
    client.conn.disconnect()


def queued_events(conn):
    """Every event that has arrived on conn, without waiting for more."""
    found = []
    while (event := conn.poll_for_event()) is not None:
        found.append(event)
    return found


def events_so_far(conn):
    """The events the requests sent so far gave: a round trip's reply comes after them."""
    conn.core.GetInputFocus().reply()
    return queued_events(conn)


def answer(client):
    """The next reply or error of a raw client (RawClient; events passed over)."""
    while True:
        head, data = client.receive()
        if head[0] in (0, 1):
            return head, data


def nothing_pending(client):
    """True when nothing waits to be read on a raw client's socket."""
    return not select.select([client.sock], [], [], 0)[0]


def status_kb(pid, field):
    """A field of the process's /proc status in kB (VmRSS, VmHWM...)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def intern(conn, name):
    return conn.core.InternAtom(False, len(name), name).reply().atom


def make_window(conn, event_mask=0):
    """An unmapped 10x10 InputOutput child of the root, selecting event_mask."""
    root = conn.get_setup().roots[0].root
    wid = conn.generate_id()
    conn.core.CreateWindowChecked(0, wid, root, 0, 0, 10, 10, 0, xp.WindowClass.InputOutput, 0,
                                  xp.CW.EventMask, [event_mask]).check()
    return wid


def watch_top_levels(srv):
    """A connection that hears of every top-level mapped from now on."""
    conn = xcffib.connect(display=srv.name)
    root = conn.get_setup().roots[0].root
    conn.core.ChangeWindowAttributesChecked(root, xp.CW.EventMask,
                                            [xp.EventMask.SubstructureNotify]).check()
    return conn


def control_barrier(server):
    """Returns once the server's message loop has handled every window message queued so far,
    paints included: a control socket command runs when the loop takes its message from the
    queue, and the loop empties the queue before it reads the X clients' requests again. A
    client's round trip after this is answered after every event those messages gave."""
    path = os.path.join(server.folder, "control.sock")
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(CLIENT_DEADLINE)
        sock.connect(path)
        sock.sendall(b"boxes\n")
        answer = b""
        # The answer's last line is "ok" or "error <reason>" (no data line looks like them).
        while not (answer.endswith(b"\n") and
                   answer.split(b"\n")[-2].split(b" ")[0] in (b"ok", b"error")):
            piece = sock.recv(4096)
            assert piece, f"the control socket closed without an answer: {answer!r}"
            answer += piece
        assert answer.split(b"\n")[-2] == b"ok", answer


class EventCollector:
    """For a scripted client with a connection (conn), a list of events and round_trip():
    gathers its events and closes its connection. A collector whose server is set gathers up
    to a barrier (every event the server has to send by now), else for a time."""

    collect_seconds = 0.5
    server = None

    def settle(self):
        """Returns once this client has been sent every event that what happened so far gives
        (window messages of the server's own, such as a control socket command's, included)."""
        control_barrier(self.server)
        self.round_trip()

    def collect(self, duration=None):
        """The events the server has sent by now (with a server and no duration), or every
        event that came within the duration, round trips keeping the flow going."""
        if duration is None and self.server is not None:
            self.settle()
            self.events += queued_events(self.conn)
            events, self.events = self.events, []
            return events
        deadline = time.monotonic() + (self.collect_seconds if duration is None else duration)
        while time.monotonic() < deadline:
            self.round_trip()
            while True:
                event = self.conn.poll_for_event()
                if event is None:
                    break
                self.events.append(event)
            time.sleep(0.05)
        events, self.events = self.events, []
        return events

    def close(self):
        try:
            self.conn.disconnect()
        except Exception:
            pass
