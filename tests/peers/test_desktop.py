"""X top-levels as windows of the virtual desktop, driven through the control socket as a
user would: titles, moves and resizes, covering by another program's window, closing,
minimising and restoring, in multi-window and single-window mode."""
import os
import select
import socket
import struct
import subprocess
import threading
import time

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE
from peer_helpers import EventCollector, wait_for

EM = xp.EventMask
CLIENT = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "tessellan-control")

# The window model's fixed frames: a sizing frame of 4 and a caption of 19 pixels.
FRAMED_LEFT = 4
FRAMED_TOP = 4 + 19
FRAMED_EXTRA_WIDTH = 8
FRAMED_EXTRA_HEIGHT = 4 + 19 + 4


def control(server, *words, check=True):
    # The server answers between clients' requests: one busy with a starting client (xterm
    # opening its fonts) on a loaded machine may take long.
    done = subprocess.run([CLIENT, "-s", os.path.join(server.folder, "control.sock"),
                           *[str(w) for w in words]],
                          capture_output=True, text=True, timeout=CLIENT_DEADLINE)
    if check and done.returncode != 0:
        raise AssertionError(f"control {words}: {done.stderr}")
    return done.stdout.splitlines(), done.returncode, done.stderr


def press_key(server, vk, scan, *held):
    """Presses and releases the key (virtual key, scan code) through the control socket, with
    the held keys (pairs of the same) down around it."""
    for key in held:
        control(server, "key", "down", *key)
    control(server, "key", "down", vk, scan)
    control(server, "key", "up", vk, scan)
    for key in reversed(held):
        control(server, "key", "up", *key)


def windows(server):
    """The control socket's window list as dictionaries."""
    result = []
    for line in control(server, "list")[0]:
        hwnd, rest = line.split(" ", 1)
        entry = {"hwnd": hwnd}
        for word in split_words(rest):
            key, _, value = word.partition("=")
            entry[key] = value
        for key in ("rect", "client"):
            entry[key] = tuple(int(v) for v in entry[key].split(","))
        result.append(entry)
    return result


def split_words(text):
    words, word, quoted, i = [], "", False, 0
    while i < len(text):
        c = text[i]
        if quoted and c == "\\":
            i += 1
            word += text[i]
        elif c == '"':
            quoted = not quoted
        elif c == " " and not quoted:
            words.append(word)
            word = ""
        else:
            word += c
        i += 1
    words.append(word)
    return words


class Client(EventCollector):
    """A scripted X client with one top-level."""

    def __init__(self, server, title, x=100, y=50, width=200, height=150, protocols=(),
                 border=0):
        self.server = server
        self.conn = xcffib.connect(display=server.name)
        self.root = self.conn.get_setup().roots[0].root
        self.window = self.conn.generate_id()
        mask = EM.StructureNotify | EM.Exposure | EM.PropertyChange
        self.conn.core.CreateWindow(0, self.window, self.root, x, y, width, height, border,
                                    xp.WindowClass.InputOutput, 0,
                                    xp.CW.BackPixel | xp.CW.EventMask, [0xFFFFFF, mask])
        self.set_string("WM_NAME", title)
        if protocols:
            atoms = [self.atom(p) for p in protocols]
            self.conn.core.ChangeProperty(xp.PropMode.Replace, self.window,
                                          self.atom("WM_PROTOCOLS"), xp.Atom.ATOM, 32,
                                          len(atoms), atoms)
        self.events = []

    def atom(self, name):
        return self.conn.core.InternAtom(False, len(name), name).reply().atom

    def set_string(self, name, text):
        data = text.encode()
        self.conn.core.ChangeProperty(xp.PropMode.Replace, self.window, self.atom(name),
                                      xp.Atom.STRING, 8, len(data), data)

    def map(self):
        self.conn.core.MapWindow(self.window)
        self.round_trip()

    def round_trip(self):
        self.conn.core.GetGeometry(self.window).reply()

    def wm_state(self):
        reply = self.conn.core.GetProperty(False, self.window, self.atom("WM_STATE"),
                                           xp.GetPropertyType.Any, 0, 2).reply()
        if reply.format != 32 or reply.value_len != 2:
            return None
        return struct.unpack("=2I", reply.value.buf())[0]


@pytest.fixture
def multi(server_factory):
    return server_factory().start()


@pytest.fixture
def single(server_factory):
    return server_factory({1: 1}).start()


def find_titled(server, title, timeout=CLIENT_DEADLINE):
    return wait_for(lambda: next((w for w in windows(server) if w["title"] == title
                                  and w["visible"] == "1"), None), timeout)


def of_type(events, kind):
    return [e for e in events if isinstance(e, kind)]


def exposed_area(events):
    return {(e.x, e.y, e.width, e.height) for e in of_type(events, xp.ExposeEvent)}


def show_top_level(server, clients, title, **options):
    """A new client's top-level mapped: (the client, its host window once it shows)."""
    client = Client(server, title, **options)
    clients.append(client)
    client.map()
    return client, find_titled(server, title)


def test_top_level_shows_with_its_title_and_follows_user_moves(multi, clients):
    client, entry = show_top_level(multi, clients, "peer title", x=100, y=50, width=200,
                                   height=150)
    assert entry is not None, windows(multi)
    assert entry["class"] == "XWClass"
    assert entry["client"] == (100, 50, 200, 150)
    client.collect()

    # Dragging the frame moves the client area with it.
    control(multi, "move", entry["hwnd"], 300, 200)
    configures = of_type(client.collect(), xp.ConfigureNotifyEvent)
    assert configures, "no ConfigureNotify after a move"
    last = configures[-1]
    assert (last.x, last.y, last.width, last.height) == (300 + FRAMED_LEFT, 200 + FRAMED_TOP,
                                                         200, 150)

    # Sizing the frame resizes the X window to the new client area.
    control(multi, "size", entry["hwnd"], 320 + FRAMED_EXTRA_WIDTH, 240 + FRAMED_EXTRA_HEIGHT)
    configures = of_type(client.collect(), xp.ConfigureNotifyEvent)
    assert configures, "no ConfigureNotify after a resize"
    last = configures[-1]
    assert (last.x, last.y, last.width, last.height) == (304, 223, 320, 240)
    geometry = client.conn.core.GetGeometry(client.window).reply()
    assert (geometry.x, geometry.y, geometry.width, geometry.height) == (304, 223, 320, 240)


def test_mapping_a_bordered_top_level_keeps_its_geometry(multi, clients):
    client, entry = show_top_level(multi, clients, "bordered", x=10, y=40, width=30, height=40,
                                   border=2)
    # The client area shows the inside; nothing is configured behind the client's back.
    assert entry["client"] == (12, 42, 30, 40)
    events = client.collect()
    assert not of_type(events, xp.ConfigureNotifyEvent)
    assert exposed_area(events) == {(0, 0, 30, 40)}


def test_foreign_window_uncovering_exposes_exactly_the_covered_part(multi, clients):
    client, entry = show_top_level(multi, clients, "covered", x=100, y=50, width=200,
                                   height=150)
    assert entry is not None
    client.collect()

    # Another program's window over the lower right part, then away again.
    foreign = control(multi, "foreign-create", 250, 150, 100, 100, "other")[0][0]
    assert exposed_area(client.collect()) == set()
    control(multi, "foreign-remove", foreign)
    assert exposed_area(client.collect()) == {(150, 100, 50, 50)}

    # Moving it away bit by bit exposes only what it leaves.
    foreign = control(multi, "foreign-create", 120, 70, 40, 40, "other")[0][0]
    client.collect()
    control(multi, "foreign-move", foreign, 140, 70, 40, 40)
    assert exposed_area(client.collect()) == {(20, 20, 20, 40)}


def test_close_sends_delete_window_when_asked_for(multi, clients):
    client, entry = show_top_level(multi, clients, "polite", protocols=("WM_DELETE_WINDOW",))
    client.collect()
    control(multi, "close", entry["hwnd"])
    messages = of_type(client.collect(), xp.ClientMessageEvent)
    assert len(messages) == 1
    message = messages[0]
    assert message.type == client.atom("WM_PROTOCOLS")
    assert message.data.data32[0] == client.atom("WM_DELETE_WINDOW")
    # The client is still there.
    client.round_trip()


def test_close_without_the_protocol_ends_the_client(multi, clients):
    client, entry = show_top_level(multi, clients, "blunt")
    client.collect()
    control(multi, "close", entry["hwnd"])
    with pytest.raises(Exception):
        for _ in range(40):
            client.round_trip()
            time.sleep(0.05)


def test_minimise_unmaps_and_restore_maps(multi, clients):
    client, entry = show_top_level(multi, clients, "iconic")
    client.collect()
    assert client.wm_state() == 1

    control(multi, "minimize", entry["hwnd"])
    events = client.collect()
    assert of_type(events, xp.UnmapNotifyEvent)
    assert client.wm_state() == 3
    listed = next(w for w in windows(multi) if w["hwnd"] == entry["hwnd"])
    assert listed["state"] == "minimized"

    control(multi, "restore", entry["hwnd"])
    events = client.collect()
    assert of_type(events, xp.MapNotifyEvent)
    assert client.wm_state() == 1
    attributes = client.conn.core.GetWindowAttributes(client.window).reply()
    assert attributes.map_state == xp.MapState.Viewable


def test_control_socket_refuses_malformed_commands(multi):
    for words in (["bogus"], ["move", "0x1", "a", "b"], ["post", "0x1", "12"],
                  ["mouse", "1"], ["box-answer", "maybe"]):
        lines, status, error = control(multi, *words, check=False)
        assert status == 1 and error.startswith("error"), words
    path = os.path.join(multi.folder, "control.sock")
    assert os.stat(path).st_mode & 0o777 == 0o600


def test_control_client_ends_quietly_when_its_reader_has_gone(multi):
    # As "tessellan-control list | head -1" once head has ended: a pipe without a reader.
    reader, writer = os.pipe()
    os.close(reader)
    try:
        done = subprocess.run([CLIENT, "-s", os.path.join(multi.folder, "control.sock"), "help"],
                              stdout=writer, stderr=subprocess.PIPE, timeout=10)
    finally:
        os.close(writer)
    assert done.stderr == b""
    assert done.returncode == 1


def test_control_client_says_in_one_line_that_it_cannot_write_a_picture(multi, tmp_path):
    path = tmp_path / "missing" / "screen.png"
    lines, status, error = control(multi, "save-picture", path, check=False)
    assert status != 0 and not path.exists(), (status, error)
    assert len(error.splitlines()) == 1 and "Traceback" not in error, error
    assert str(path) in error, error


def goes_with_reset(connection):
    # Closed with the command unread: the client's read gets ECONNRESET.
    select.select([connection], [], [], CLIENT_DEADLINE)
    connection.close()


def goes_after_an_answer(connection):
    # The first command answered, then gone: the second is written to a socket without a
    # reader (EPIPE).
    reader = connection.makefile("rb")
    reader.readline()
    connection.sendall(b"ok\n")
    reader.close()
    connection.close()


def closes_cleanly(connection):
    connection.makefile("rb").readline()
    connection.close()


@pytest.mark.parametrize("server_end", [goes_with_reset, goes_after_an_answer, closes_cleanly])
def test_control_client_says_in_one_line_that_the_server_went(tmp_path, server_end):
    # As a server ended by Alt+F4 on its main window while the key-up lines are still to
    # be sent through the same tool.
    path = str(tmp_path / "control.sock")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(1)

    def serve():
        connection, _ = listener.accept()
        server_end(connection)

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    try:
        done = subprocess.run([CLIENT, "-s", path], input="key down 115 62\nkey up 115 62\n",
                              capture_output=True, text=True, timeout=CLIENT_DEADLINE)
    finally:
        thread.join(CLIENT_DEADLINE)
        listener.close()
    assert done.returncode != 0, done
    assert len(done.stderr.splitlines()) == 1 and "Traceback" not in done.stderr, done.stderr
    assert "server" in done.stderr, done.stderr


def test_single_window_frame_and_covered_exposures(single, clients):
    frame = wait_for(lambda: next((w for w in windows(single) if w["class"] == "XWClass"
                                   and w["visible"] == "1"), None))
    assert frame is not None and frame["title"] == "Tessellan/X"
    assert frame["state"] == "maximized"
    left, top = frame["client"][0], frame["client"][1]
    client = Client(single, "inside", x=100, y=50, width=200, height=150)
    clients.append(client)
    client.map()
    client.collect()
    # The X window has no Windows window of its own in this mode.
    assert not [w for w in windows(single) if w["title"] == "inside"]

    foreign = control(single, "foreign-create", left + 150, top + 100, 100, 100)[0][0]
    assert exposed_area(client.collect()) == set()
    control(single, "foreign-remove", foreign)
    assert exposed_area(client.collect()) == {(50, 50, 100, 100)}


def test_a_frame_move_leaves_the_pointer_where_the_cursor_is(multi, clients):
    """The user drags a top-level by its caption: the cursor is on the frame, outside every
    X window, so after the move the pointer is there (over the root), not inside the window
    and not at its corner; the window hears that the pointer left."""
    client = Client(multi, "dragged", x=100, y=50, width=200, height=150)
    clients.append(client)
    client.conn.core.ChangeWindowAttributes(
        client.window, xp.CW.EventMask,
        [EM.StructureNotify | EM.EnterWindow | EM.LeaveWindow])
    client.map()
    entry = find_titled(multi, "dragged")
    assert entry is not None, windows(multi)
    control(multi, "mouse", 150, 100)
    client.round_trip()
    pointer = client.conn.core.QueryPointer(client.root).reply()
    assert (pointer.root_x, pointer.root_y, pointer.child) == (150, 100, client.window)
    client.collect()
    # The cursor goes onto the caption, then the frame is moved.
    control(multi, "mouse", 150, 50 - FRAMED_TOP // 2)
    control(multi, "move", entry["hwnd"], 400, 300)
    events = client.collect()
    configures = of_type(events, xp.ConfigureNotifyEvent)
    assert configures and (configures[-1].x, configures[-1].y) == (400 + FRAMED_LEFT,
                                                                   300 + FRAMED_TOP)
    pointer = client.conn.core.QueryPointer(client.root).reply()
    assert (pointer.root_x, pointer.root_y, pointer.child) == (150, 50 - FRAMED_TOP // 2, 0)
    leaves = of_type(events, xp.LeaveNotifyEvent)
    assert leaves and leaves[-1].event == client.window
