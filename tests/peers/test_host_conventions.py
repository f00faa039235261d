"""Host conventions against real clients: the local resources file, the clipboard bridge and
the protocol trace."""
import os
import socket
import stat
import struct
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE, wait_for_client
from test_desktop import control, wait_for, windows

STRING = xp.Atom.STRING
PRIMARY = xp.Atom.PRIMARY
RESOURCE_MANAGER = xp.Atom.RESOURCE_MANAGER


def root_property(server, atom):
    conn = xcffib.connect(display=server.name)
    try:
        root = conn.get_setup().roots[0].root
        reply = conn.core.GetProperty(False, root, atom, 0, 0, 100000).reply()
        return reply.type, reply.format, reply.value.buf()
    finally:
        conn.disconnect()


def main_window(server):
    """The server's main window (minimised in multi-window mode)."""
    for line in control(server, "list")[0]:
        if 'class="XWClass"' in line and 'title="Tessellan/X"' in line:
            return line.split(" ", 1)[0]
    raise AssertionError("no main window")


# --- the local resources file -------------------------------------------------------------

RESOURCES = (b"! a comment\r\n"
             b"  XTerm*background:\tblack  \r\n"
             b"\r\n\r\n"
             b"\t\n"
             b"xlogo*foreground: red\n"
             b"Long*line: " + b"x" * 300 + b"\n"
             b"!another\n"
             b"last: line")
# A line of blanks stays as an empty line; runs of line ends are one.
EXPECTED = (b"XTerm*background:\tblack\n"
            b"\n"
            b"xlogo*foreground: red\n"
            b"Long*line: " + b"x" * (255 - len(b"Long*line: ")) + b"\n"
            b"last: line\n")


def resources_server(server_factory, content, load=1):
    srv = server_factory()
    path = os.path.join(srv.folder, "my resources.txt")
    with open(path, "wb") as f:
        f.write(content)
    with open(os.path.join(srv.folder, "qlmcfg.ini"), "a") as f:
        f.write(f"115={path}\n116={load}\n")
    return srv.start(), path


def test_local_resources_file_loads_trimmed_lines_at_start(server_factory):
    srv, _ = resources_server(server_factory, RESOURCES)
    type_, fmt, value = root_property(srv, RESOURCE_MANAGER)
    assert (type_, fmt, value) == (STRING, 8, EXPECTED)
    # A real client reads the same resources back.
    out = subprocess.run(["xrdb", "-query"], env=srv.client_env(), capture_output=True,
                         timeout=10).stdout
    assert b"xlogo*foreground: red\n" in out and b"last: line\n" in out
    assert b"comment" not in out and b"another" not in out


@pytest.mark.parametrize("content,load,expected", [
    (b"! only\n!comments\r\n", 1, b""),
    (b"a: b\n", 0, None),
])
def test_local_resources_edge_files(server_factory, content, load, expected):
    srv, _ = resources_server(server_factory, content, load)
    type_, fmt, value = root_property(srv, RESOURCE_MANAGER)
    if expected is None:
        assert type_ == 0
    else:
        assert (type_, fmt, value) == (STRING, 8, expected)


# --- the protocol trace -------------------------------------------------------------------

def start_trace(server):
    number = control(server, "register-message", "ORBWorksUpdateConfiguration")[0][0]
    control(server, "post", main_window(server), number, 7)


def traced(path, predicate, timeout=10):
    """The trace's records once they satisfy the predicate (or at the timeout)."""
    deadline = time.monotonic() + timeout
    while True:
        records = read_trace(path)
        if predicate(records) or time.monotonic() > deadline:
            return records
        time.sleep(0.05)


def read_trace(path):
    sys_path = os.path.join(os.path.dirname(__file__), "..", "..", "tools")
    done = subprocess.run(["/usr/bin/python3", os.path.join(sys_path, "trace_reader.py"), path],
                          capture_output=True, text=True, timeout=20)
    assert done.returncode == 0, done.stderr
    return [line.split() for line in done.stdout.splitlines()]


def raw_client(server, cookie):
    """A client that sends a cookie, then GetGeometry of the root; returns the reply."""
    sock = socket.create_connection(("127.0.0.1", 6000 + server.display), CLIENT_DEADLINE)
    name = b"MIT-MAGIC-COOKIE-1"
    sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, len(name), len(cookie)) + name +
                 b"\0\0" + cookie)
    head = recv_exactly(sock, 8)
    assert head[0] == 1, head
    block = recv_exactly(sock, 4 * struct.unpack_from("<H", head, 6)[0])
    vendor_length, formats = struct.unpack_from("<H", block, 16)[0], block[21]
    root = struct.unpack_from("<I", block, 32 + (vendor_length + 3) // 4 * 4 + 8 * formats)[0]
    sock.sendall(struct.pack("<BxHI", 14, 2, root))
    reply = recv_exactly(sock, 32)
    sock.close()
    return reply


def recv_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        assert chunk, "connection closed"
        data += chunk
    return data


def trace_server(server_factory, items):
    srv = server_factory(items)
    trace = os.path.join(srv.folder, "trace.bin")
    with open(os.path.join(srv.folder, "qlmcfg.ini"), "a") as f:
        f.write(f"80={trace}\n")
    srv.start()
    start_trace(srv)
    wait_for(lambda: os.path.exists(trace))
    return srv, trace


def test_trace_of_every_client_keeps_no_secret(server_factory):
    srv, trace = trace_server(server_factory, {82: 1})
    cookie = bytes(range(0xA0, 0xB0))
    assert raw_client(srv, cookie)[0] == 1
    # A refused set-up (protocol 12) is traced as its prefix and its reason.
    sock = socket.create_connection(("127.0.0.1", 6000 + srv.display), CLIENT_DEADLINE)
    sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 12, 0, 0, 0))
    assert recv_exactly(sock, 8)[0] == 0
    sock.close()
    done = subprocess.run(["xdpyinfo"], env=srv.client_env(), capture_output=True, timeout=10)
    assert done.returncode == 0
    records = traced(trace, lambda rs: any(r[0] == "request" and r[3] == "98" for r in rs))
    assert stat.S_IMODE(os.stat(trace).st_mode) == 0o600
    with open(trace, "rb") as f:
        assert cookie not in f.read()
    assert records[0][:2] == ["marker", "1"]
    kinds = [r[0] for r in records]
    assert kinds.count("setup") == 3 and kinds.count("accepted") == 2
    assert kinds.count("refused") == 1
    geometry = [r for r in records if r[0] == "request" and r[3] == "14"]
    assert geometry and geometry[0][4] == "14"  # head 6 + 8 bytes of request
    assert any(r[0] == "reply" and r[2] == "34" for r in records)  # head 2 + 32
    assert any(r[0] == "request" and r[3] == "98" for r in records)  # xdpyinfo's queries


def test_trace_follows_only_the_next_client_and_reply_data_in_mode_2(server_factory):
    srv, trace = trace_server(server_factory, {83: 1})
    conn = xcffib.connect(display=srv.name)
    root = conn.get_setup().roots[0].root
    # 100 bytes of property data after the 32-byte fixed part.
    conn.core.ChangePropertyChecked(xp.PropMode.Replace, root, xp.Atom.CUT_BUFFER0, STRING, 8,
                                    100, b"z" * 100).check()
    conn.core.GetProperty(False, root, xp.Atom.CUT_BUFFER0, 0, 0, 100).reply()
    conn.disconnect()
    subprocess.run(["xdpyinfo"], env=srv.client_env(), capture_output=True, timeout=10)
    records = traced(trace, lambda rs: any(r[0] == "reply" and r[2] == str(2 + 32 + 100)
                                           for r in rs))
    assert records[0][:2] == ["marker", "2"]
    assert [r[0] for r in records].count("setup") == 1
    assert any(r[0] == "reply" and r[2] == str(2 + 32 + 100) for r in records)
    with open(trace, "rb") as f:
        assert b"z" * 100 in f.read()


def test_a_big_request_is_traced_without_its_bytes(server_factory):
    srv, trace = trace_server(server_factory, {82: 1})
    sock = socket.create_connection(("127.0.0.1", 6000 + srv.display), CLIENT_DEADLINE)
    sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
    head = recv_exactly(sock, 8)
    recv_exactly(sock, 4 * struct.unpack_from("<H", head, 6)[0])
    name = b"BIG-REQUESTS"
    sock.sendall(struct.pack("<BxHHxx", 98, 5, len(name)) + name)
    major = recv_exactly(sock, 32)[9]
    sock.sendall(struct.pack("<BBH", major, 0, 1))
    recv_exactly(sock, 32)
    # NoOperation as a big request (header length 0, 2 units in all), then GetInputFocus.
    sock.sendall(struct.pack("<BxHI", 127, 0, 2) + struct.pack("<BxH", 43, 1))
    assert recv_exactly(sock, 32)[0] == 1
    sock.close()
    records = traced(trace, lambda rs: any(r[0] == "request" and r[3] == "43" for r in rs))
    # The record holds no bytes, so not even the opcode (the reader shows -1).
    assert any(r[0] == "request" and r[3:] == ["-1", "6", "0"] for r in records)
    assert any(r[0] == "request" and r[3] == "43" for r in records)


def test_trace_write_error_stops_the_trace_and_requests_still_answer(server_factory):
    srv = server_factory({80: "/dev/full", 82: 1})
    srv.start()
    start_trace(srv)
    # The trace's first record (its marker) fails at once.
    assert wait_for(lambda: "Write to the Trace data file failed." in srv.log(), timeout=20)
    done = subprocess.run(["xdpyinfo"], env=srv.client_env(), capture_output=True, timeout=10)
    assert done.returncode == 0


# --- the clipboard bridge -----------------------------------------------------------------

def clipboard(server):
    formats = {}
    for line in control(server, "clipboard-list")[0]:
        number, name, size = line.split()
        formats[name if name != "-" else int(number)] = int(number)
    return formats


def clipboard_bytes(server, fmt):
    lines, rc, _ = control(server, "clipboard-read", fmt, check=False)
    return bytes.fromhex(lines[0]) if rc == 0 and lines else None


def deactivate(server):
    control(server, "post", main_window(server), 0x1C, 0)


def activate(server):
    control(server, "post", main_window(server), 0x1C, 1)


def selection_owner(server, atom=PRIMARY):
    conn = xcffib.connect(display=server.name)
    try:
        return conn.core.GetSelectionOwner(atom).reply().owner
    finally:
        conn.disconnect()


@pytest.fixture
def multi(server_factory):
    return server_factory({1: 0}).start()


def test_windows_text_pastes_into_x_and_an_empty_clipboard_unowns(multi):
    control(multi, "clipboard-set", "text", b"a\r\nb\0".hex())
    count = control(multi, "clipboard-count")[0][0]
    activate(multi)
    wait_for(lambda: selection_owner(multi) != 0)
    for command in (["xclip", "-o"], ["xsel", "-p", "-o"]):
        out = subprocess.run(command, env=multi.client_env(), capture_output=True,
                             timeout=10).stdout
        assert out == b"a\nb", command
    type_, fmt, value = root_property(multi, PRIMARY)
    assert (type_, fmt, value) == (STRING, 8, b"a\nb")
    # Pasting into X changed nothing on the clipboard.
    assert control(multi, "clipboard-count")[0][0] == count
    control(multi, "clipboard-empty")
    deactivate(multi)
    activate(multi)
    wait_for(lambda: selection_owner(multi) == 0)
    assert root_property(multi, PRIMARY)[0] == 0


def test_x_selection_goes_to_the_clipboard_on_deactivation(multi):
    xclip = subprocess.Popen(["xclip", "-quiet", "-i", "-target", "STRING", "-loops", "3"],
                             stdin=subprocess.PIPE, env=multi.client_env())
    xclip.stdin.write(b"a\nb")
    xclip.stdin.close()
    wait_for_client(lambda: selection_owner(multi) != 0, xclip, "xclip did not own PRIMARY")
    deactivate(multi)
    wait_for(lambda: clipboard_bytes(multi, "text") == b"a\r\nb\0")
    assert "ORB_DATA_FROM_X" in clipboard(multi)
    xclip.kill()
    xclip.wait()


def test_a_property_named_like_the_selection_exports_nothing_unasked(multi):
    conn = xcffib.connect(display=multi.name)
    root = conn.get_setup().roots[0].root
    conn.core.ChangePropertyChecked(xp.PropMode.Replace, root, PRIMARY, STRING, 8, 4,
                                    b"evil").check()
    conn.disconnect()
    time.sleep(0.2)
    assert clipboard_bytes(multi, "text") is None


# --- window-manager conventions -----------------------------------------------------------

@pytest.mark.parametrize("allowed,expected", [(0, "BadAccess"), (1, None)])
def test_a_would_be_window_manager_needs_item_71(server_factory, allowed, expected):
    srv = server_factory({71: allowed}).start()
    conn = xcffib.connect(display=srv.name)
    root = conn.get_setup().roots[0].root
    cookie = conn.core.ChangeWindowAttributesChecked(
        root, xp.CW.EventMask, [xp.EventMask.SubstructureRedirect])
    if expected is None:
        cookie.check()
    else:
        with pytest.raises(xp.AccessError):
            cookie.check()
    conn.disconnect()
    # Either way the server goes on mapping top-levels for other clients.
    other = xcffib.connect(display=srv.name)
    wid = other.generate_id()
    other.core.CreateWindow(0, wid, root, 10, 10, 50, 50, 0, xp.WindowClass.InputOutput, 0, 0,
                            [])
    other.core.MapWindow(wid)
    attributes = other.core.GetWindowAttributes(wid).reply()
    assert attributes.map_state == xp.MapState.Viewable
    other.disconnect()


def packed_dib(width, height, pixel):
    """A bottom-up 24-bit packed DIB whose pixel (x, y) (top-down) is pixel(x, y) = (r, g, b)."""
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in reversed(range(height)):
        row = b"".join(bytes((b, g, r)) for r, g, b in (pixel(x, y) for x in range(width)))
        rows.append(row + b"\0" * (stride - len(row)))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 0, 0, 0,
                         0)
    return header + b"".join(rows)


def imported_pixmap(server):
    type_, fmt, value = root_property(server, PRIMARY)
    assert (type_, fmt) == (xp.Atom.PIXMAP, 32)
    return struct.unpack("<I", value)[0]


def test_a_windows_bitmap_pastes_as_a_pixmap_and_a_second_frees_the_first(multi):
    def pixel(x, y):
        return (x * 40, y * 50, 200 if (x + y) % 2 else 10)
    control(multi, "clipboard-set", "dib", packed_dib(5, 3, pixel).hex())
    activate(multi)
    wait_for(lambda: root_property(multi, PRIMARY)[0] != 0)
    first = imported_pixmap(multi)
    conn = xcffib.connect(display=multi.name)
    image = conn.core.GetImage(xp.ImageFormat.ZPixmap, first, 0, 0, 5, 3, 0xFFFFFFFF).reply()
    data = bytes(image.data.buf())
    # Pixels in the server's image format, split by the root visual's colour masks.
    setup = conn.get_setup()
    screen = setup.roots[0]
    bpp = next(f.bits_per_pixel for f in setup.pixmap_formats if f.depth == screen.root_depth)
    order = "big" if setup.image_byte_order == xp.ImageOrder.MSBFirst else "little"
    visual = next(v for d in screen.allowed_depths for v in d.visuals
                  if v.visual_id == screen.root_visual)
    stride = (5 * bpp + 31) // 32 * 4

    def channel(value, mask):
        return (value & mask) >> ((mask & -mask).bit_length() - 1)

    got = []
    for y in range(3):
        for x in range(5):
            at = y * stride + x * bpp // 8
            value = int.from_bytes(data[at:at + bpp // 8], order)
            got.append((channel(value, visual.red_mask), channel(value, visual.green_mask),
                        channel(value, visual.blue_mask)))
    assert got == [pixel(x, y) for y in range(3) for x in range(5)]
    control(multi, "clipboard-set", "dib", packed_dib(2, 2, lambda x, y: (1, 2, 3)).hex())
    activate(multi)
    wait_for(lambda: imported_pixmap(multi) != first)
    with pytest.raises(xp.DrawableError):
        conn.core.GetGeometry(first).reply()
    conn.disconnect()


def test_captions_follow_the_names_and_wm_change_state_minimises(server_factory):
    from test_desktop import Client, find_titled, windows
    srv = server_factory().start()
    client = Client(srv, "first")
    try:
        client.map()
        entry = find_titled(srv, "first")
        client.set_string("WM_NAME", "renamed")
        client.set_string("WM_ICON_NAME", "icon")
        client.round_trip()
        title = lambda: next(w["title"] for w in windows(srv) if w["hwnd"] == entry["hwnd"])
        wait_for(lambda: title() == "renamed")
        # What XIconifyWindow sends: WM_CHANGE_STATE with IconicState to the root.
        event = struct.pack("<BBHII5I", 33, 32, 0, client.window, client.atom("WM_CHANGE_STATE"),
                            3, 0, 0, 0, 0)
        client.conn.core.SendEvent(False, client.root, xp.EventMask.SubstructureRedirect |
                                   xp.EventMask.SubstructureNotify, event)
        wait_for(lambda: client.wm_state() == 3)
        wait_for(lambda: title() == "icon")
        attributes = client.conn.core.GetWindowAttributes(client.window).reply()
        assert attributes.map_state == xp.MapState.Unmapped
        # While minimised the icon name is the caption; the window name waits.
        client.set_string("WM_NAME", "later")
        client.set_string("WM_ICON_NAME", "icon 2")
        client.round_trip()
        wait_for(lambda: title() == "icon 2")
    finally:
        client.close()


@pytest.mark.parametrize("fmt,items,expected", [
    (32, 9, 3),   # StateHint with IconicState
    (32, 8, 1),   # too short to hold initial_state
    (8, 36, 1),   # not 32-bit values
])
def test_wm_hints_decide_the_first_state_only_when_well_formed(server_factory, fmt, items,
                                                               expected):
    from test_desktop import Client
    srv = server_factory().start()
    client = Client(srv, "hinted")
    try:
        values = struct.pack("<9I", 2, 0, 3, 0, 0, 0, 0, 0, 0)[:items * 4 if fmt == 32 else 36]
        client.conn.core.ChangeProperty(xp.PropMode.Replace, client.window, xp.Atom.WM_HINTS,
                                        xp.Atom.WM_HINTS, fmt, len(values) * 8 // fmt, values)
        client.map()
        wait_for(lambda: client.wm_state() == expected)
    finally:
        client.close()


def test_a_query_font_reply_is_traced_as_its_fixed_part(server_factory):
    srv, trace = trace_server(server_factory, {82: 1})
    sock = socket.create_connection(("127.0.0.1", 6000 + srv.display), CLIENT_DEADLINE)
    sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
    head = recv_exactly(sock, 8)
    block = recv_exactly(sock, 4 * struct.unpack_from("<H", head, 6)[0])
    base = struct.unpack_from("<I", block, 4)[0]
    name = b"fixed"
    font = base | 1
    sock.sendall(struct.pack("<BxHIHxx", 45, 3 + (len(name) + 3) // 4, font, len(name)) +
                 name + b"\0" * (-len(name) % 4))
    sock.sendall(struct.pack("<BxHI", 47, 2, font))
    fixed = recv_exactly(sock, 32)
    assert fixed[0] == 1, fixed
    reply = fixed + recv_exactly(sock, 4 * struct.unpack_from("<I", fixed, 4)[0])
    sock.close()
    time.sleep(0.3)
    records = read_trace(trace)
    # Without reply data: a record head of 2 and the 60 fixed bytes only.
    assert any(r[0] == "reply" and r[2] == str(2 + 60) for r in records)
    with open(trace, "rb") as f:
        data = f.read()
    assert reply[:60] in data and reply[60:] not in data


def test_turning_the_scroll_bars_on_lays_the_frame_out_again(server_factory):
    # Single-window mode, a root wider and taller than the frame, scroll bars off.
    srv = server_factory({1: 1, 2: 3000, 3: 3000, 70: 0}).start()
    before = next(w for w in windows(srv) if w["hwnd"] == main_window(srv))["client"]
    store = os.path.join(srv.folder, "qlmcfg.ini")
    with open(store) as f:
        text = f.read()
    with open(store, "w") as f:
        f.write(text.replace("70=0\n", "70=1\n"))
    number = control(srv, "register-message", "ORBWorksUpdateConfiguration")[0][0]
    control(srv, "post", main_window(srv), number, 3)  # the window group
    after = wait_for(lambda: next((w["client"] for w in windows(srv)
                                   if w["hwnd"] == main_window(srv) and w["client"] != before),
                                  None))
    # The bars take their room from the client area.
    assert after[2] < before[2] and after[3] < before[3]


def test_a_transient_dialog_in_its_leaders_group_stays_above_it_through_activations(
        server_factory):
    """A dialog named transient for its leader, in the leader's window group, is owned by the
    leader's Windows window: activating either one raises the other without activating it, so
    the two never activate each other in turn, and the dialog stays above its owner."""
    from test_desktop import Client, find_titled
    srv = server_factory().start()
    leader = Client(srv, "leader", x=60, y=60)
    dialog = Client(srv, "dialog", x=120, y=120, width=120, height=80)
    try:
        leader.map()
        hints = struct.pack("<9I", 1 << 6, 0, 0, 0, 0, 0, 0, 0, leader.window)  # WindowGroupHint
        dialog.conn.core.ChangeProperty(xp.PropMode.Replace, dialog.window, xp.Atom.WM_HINTS,
                                        xp.Atom.WM_HINTS, 32, 9, hints)
        dialog.conn.core.ChangeProperty(xp.PropMode.Replace, dialog.window,
                                        xp.Atom.WM_TRANSIENT_FOR, xp.Atom.WINDOW, 32, 1,
                                        [leader.window])
        dialog.map()
        owner = find_titled(srv, "leader")["hwnd"]
        assert find_titled(srv, "dialog")["owner"] == owner

        def dialog_above_leader():
            children = leader.conn.core.QueryTree(leader.root).reply().children.list
            return children.index(dialog.window) > children.index(leader.window)

        for title in ("leader", "dialog", "leader"):
            control(srv, "activate", find_titled(srv, title)["hwnd"])
            wait_for(lambda: next(w["active"] for w in windows(srv)
                                  if w["title"] == title) == "1")
            leader.round_trip()
            dialog.round_trip()
            assert dialog_above_leader()
        assert srv.process.poll() is None
    finally:
        dialog.close()
        leader.close()
