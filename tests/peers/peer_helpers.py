"""Small helpers several peer test files share: raw sockets, waits and core requests."""
import select
import time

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


class EventCollector:
    """For a scripted client with a connection (conn), a list of events and round_trip():
    gathers its events and closes its connection."""

    collect_seconds = 0.5

    def collect(self, duration=None):
        """Every event that came within the duration, round trips keeping the flow going."""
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
