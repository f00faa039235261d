"""The optional libraries' doubles seen from X clients: input method compositions as the root
property XIM_STRING with the Alt+Shift+grave chord, the text-conversion library, and the data
bridge through _orb_qlm_trans_in and _orb_qlm_trans_out."""
import os
import struct
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp

from peer_helpers import wait_for

CLIENT = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "tessellan-control")


def control(server, *words, timeout=10):
    done = subprocess.run([CLIENT, "-s", os.path.join(server.folder, "control.sock"),
                           *[str(w) for w in words]],
                          capture_output=True, timeout=timeout)
    assert done.returncode == 0, f"control {words}: {done.stderr}"
    return done.stdout.decode("latin-1").splitlines()


def start(server_factory, libraries, *args, items=None):
    srv = server_factory(items)
    srv.env["TESSELLAN_LIBRARIES"] = libraries
    return srv.start("-noperf", *args)


class Client:
    def __init__(self, server):
        self.conn = xcffib.connect(display=server.name)
        self.root = self.conn.get_setup().roots[0].root

    def atom(self, name):
        return self.conn.core.InternAtom(False, len(name), name).reply().atom

    def window(self, parent, x=0, y=0, width=100, height=80, mask=0):
        wid = self.conn.generate_id()
        self.conn.core.CreateWindow(0, wid, parent, x, y, width, height, 0,
                                    xp.WindowClass.InputOutput, 0,
                                    xp.CW.BackPixel | xp.CW.EventMask, [0xFFFFFF, mask])
        self.conn.core.MapWindow(wid)
        return wid

    def get(self, window, name, delete=False):
        reply = self.conn.core.GetProperty(delete, window, self.atom(name),
                                           xp.GetPropertyType.Any, 0, 100000).reply()
        return None if reply.type == 0 else bytes(reply.value.buf())

    def put(self, window, name, data, type_name=None, mode=xp.PropMode.Replace):
        type_atom = self.atom(type_name) if type_name else xp.Atom.STRING
        self.conn.core.ChangeProperty(mode, window, self.atom(name), type_atom, 8, len(data),
                                      data)
        self.sync()

    def sync(self):
        self.conn.core.GetInputFocus().reply()

    def events(self, duration=0.5):
        deadline, found = time.monotonic() + duration, []
        while time.monotonic() < deadline:
            self.sync()
            while (event := self.conn.poll_for_event()) is not None:
                found.append(event)
            time.sleep(0.05)
        return found

    def close(self):
        self.conn.disconnect()


def hwnd_of_title(server, title):
    def find():
        for line in control(server, "list"):
            if f'title="{title}"' in line:
                return line.split(" ", 1)[0]
        return None
    return wait_for(find)


def xim_string(client):
    """The root's XIM_STRING as (window ids, text)."""
    value = wait_for(lambda: client.get(client.root, "XIM_STRING"))
    assert value is not None
    count = struct.unpack_from("<H", value)[0]
    ids = list(struct.unpack_from(f"<{count}I", value, 2))
    length = struct.unpack_from("<H", value, 2 + 4 * count)[0]
    text = value[4 + 4 * count:]
    assert len(text) == length
    return ids, text


@pytest.fixture
def ime_server(server_factory):
    return start(server_factory, "imm32")


def tree_in_preorder(client, window):
    """The window and its descendants, each parent before its children, children from the top
    of the stacking order down (QueryTree lists them bottom first)."""
    order = [window]
    for child in reversed(client.conn.core.QueryTree(window).reply().children):
        order += tree_in_preorder(client, child)
    return order


def test_composition_lists_the_window_tree_and_sends_the_chord(ime_server):
    client = Client(ime_server)
    mask = xp.EventMask.KeyPress | xp.EventMask.KeyRelease
    top = client.window(client.root, 40, 40, 200, 150, mask)
    client.put(top, "WM_NAME", b"composer")
    first = client.window(top)
    client.window(first, 5, 5, 20, 20)
    client.window(top, 50, 50)
    client.conn.core.SetInputFocus(xp.InputFocus.PointerRoot, top, xp.Time.CurrentTime)
    client.sync()
    hwnd = hwnd_of_title(ime_server, "composer")

    control(ime_server, "ime", hwnd, "e96cc3a9")
    ids, text = xim_string(client)
    assert ids == tree_in_preorder(client, top)
    assert len(ids) == 4
    assert text == b"\xe9l\xc3\xa9"

    # Alt, Shift and grave go down and up around the property (once at the start, once at
    # the end of the composition).
    setup = client.conn.get_setup()
    first_code = setup.min_keycode
    mapping = client.conn.core.GetKeyboardMapping(
        first_code, setup.max_keycode - first_code + 1).reply()
    per = mapping.keysyms_per_keycode
    keysym = lambda code: mapping.keysyms[(code - first_code) * per]
    keys = [(type(e).__name__, keysym(e.detail)) for e in client.events()
            if isinstance(e, (xp.KeyPressEvent, xp.KeyReleaseEvent))]
    alt, shift, grave = 0xFFE9, 0xFFE1, 0x60
    chord = [("KeyPressEvent", alt), ("KeyPressEvent", shift), ("KeyPressEvent", grave),
             ("KeyReleaseEvent", grave), ("KeyReleaseEvent", shift), ("KeyReleaseEvent", alt)]
    assert keys == chord * 2
    client.close()


@pytest.mark.parametrize("hex_text,flags,expected", [
    ("414243", "0x8", b""),                      # no result string: nothing composed
    ("5a" * 1000, "0x800", b"Z" * 1000),         # longer than one growth step
])
def test_composition_text(ime_server, hex_text, flags, expected):
    client = Client(ime_server)
    top = client.window(client.root, 10, 10)
    client.put(top, "WM_NAME", b"plain")
    control(ime_server, "ime", hwnd_of_title(ime_server, "plain"), hex_text, flags)
    ids, text = xim_string(client)
    assert ids == [top]
    assert text == expected
    client.close()


def test_conversion_library_turns_the_result_into_compound_text(server_factory):
    srv = start(server_factory, "imm32,jqt32")
    client = Client(srv)
    client.window(client.root, 10, 10)
    top = client.window(client.root, 30, 30)
    client.put(top, "WM_NAME", b"converted")
    control(srv, "ime", hwnd_of_title(srv, "converted"), "e974e9")
    assert xim_string(client) == ([top], b"\x1b-A\xe9t\x1b-A\xe9")
    # Captions go the other way: the escape sequences of compound text are not shown.
    client.put(top, "WM_NAME", b"\x1b(Bcaf\x1b(Be", "COMPOUND_TEXT")
    assert hwnd_of_title(srv, "cafe")
    client.close()


def test_data_bridge_echo_and_stop(server_factory):
    srv = start(server_factory, "zerezo32")
    # A second client keeps the server from resetting (which reloads the bridge) when the
    # writer leaves.
    reader = Client(srv)
    writer = Client(srv)
    calls = lambda: control(srv, "library-calls", "zerezo32")

    # The first write only starts the library; the property is taken away all the same.
    writer.put(writer.root, "_orb_qlm_trans_in", b"first")
    assert writer.get(writer.root, "_orb_qlm_trans_in") is None
    assert [c.split()[:2] for c in calls()] == [["LQInit", "1078"]]
    assert writer.get(writer.root, "_orb_qlm_trans_out") is None

    # Later writes reach the library, whose answers are appended in order.
    writer.put(writer.root, "_orb_qlm_trans_in", b"second")
    writer.put(writer.root, "_orb_qlm_trans_in", b"+third")
    assert wait_for(lambda: writer.get(writer.root, "_orb_qlm_trans_out") == b"second+third")
    assert writer.get(writer.root, "_orb_qlm_trans_out", delete=True) == b"second+third"

    # The bridge's client leaving stops the library.
    writer.close()
    assert wait_for(lambda: calls()[-1] == "LQInit 0 0x0")
    reader.put(reader.root, "_orb_qlm_trans_in", b"after")
    assert reader.get(reader.root, "_orb_qlm_trans_in") == b"after"
    reader.close()
