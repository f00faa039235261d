"""Options of the command line that clients see: the connection time-out closing a connection
that sends no set-up, the keyboard and pointer control defaults in `xset q`, and the
resolution and default visual class in `xdpyinfo` (on the true-colour and the palette
display)."""
import re
import socket
import subprocess

import pytest
import xcffib

from conftest import CLIENT_DEADLINE
from test_desktop import control


def run(srv, *command):
    done = subprocess.run(list(command), env=srv.client_env(), capture_output=True, text=True,
                          timeout=20)
    assert done.returncode == 0, done.stderr
    return done.stdout


def silent_connection(srv):
    sock = socket.create_connection(("127.0.0.1", 6000 + srv.display), CLIENT_DEADLINE)
    sock.settimeout(CLIENT_DEADLINE)
    return sock


def closed_by_server(sock):
    """True when the server has closed the connection; False while it is open."""
    sock.setblocking(False)
    try:
        return sock.recv(1) == b""
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True
    finally:
        sock.setblocking(True)


def test_the_connection_time_out_closes_a_silent_connection(server_factory):
    srv = server_factory().start("-to", "2")
    # The tick count stands still but for the test's steps.
    control(srv, "clock", "freeze", 0)
    # A client stays connected, so that no server reset closes every connection.
    keep = xcffib.connect(display=srv.name)
    silent = silent_connection(srv)
    # The time-out is looked at whenever another client connects.
    control(srv, "clock", "advance", 1500)
    xcffib.connect(display=srv.name).disconnect()
    assert not closed_by_server(silent), "closed before its 2 seconds"
    control(srv, "clock", "advance", 600)
    xcffib.connect(display=srv.name).disconnect()
    silent.settimeout(CLIENT_DEADLINE)
    assert silent.recv(1) == b"", "a connection silent for 2 seconds is closed"
    silent.close()
    keep.disconnect()


def test_xset_shows_the_keyboard_and_pointer_options(server_factory):
    srv = server_factory().start("-a", "3", "-t", "6", "-f", "30", "c", "50", "-r")
    text = run(srv, "xset", "q")
    assert re.search(r"auto repeat:\s+off", text), text
    assert re.search(r"key click percent:\s+50", text), text
    assert re.search(r"bell percent:\s+30", text), text
    assert re.search(r"acceleration:\s+3/1\s+threshold:\s+6", text), text
    # "r" after "-r" turns auto-repeat on again; "-c" after "c" silences the click.
    srv2 = server_factory().start("-r", "r", "c", "50", "-c")
    text = run(srv2, "xset", "q")
    assert re.search(r"auto repeat:\s+on", text), text
    assert re.search(r"key click percent:\s+0\b", text), text


def default_visual_class(xdpyinfo):
    default = re.search(r"default visual id:\s+(0x[0-9a-f]+)", xdpyinfo).group(1)
    for block in xdpyinfo.split("visual:")[1:]:
        if re.search(r"visual id:\s+" + default + r"\b", block):
            return re.search(r"class:\s+(\w+)", block).group(1)
    raise AssertionError("no block for the default visual:\n" + xdpyinfo)


@pytest.mark.parametrize("screen, args, visual_class", [
    (None, ["-dpi", "120"], "TrueColor"),
    ("1024x768x8", [], "PseudoColor"),
    ("1024x768x8", ["-cc", "2"], "StaticColor"),
    ("1024x768x8", ["-cc", "0"], "StaticGray"),
])
def test_xdpyinfo_shows_the_resolution_and_the_default_visual(server_factory, screen, args,
                                                              visual_class):
    srv = server_factory()
    if screen is not None:
        srv.env["TESSELLAN_SCREEN"] = screen
    srv.start(*args)
    text = run(srv, "xdpyinfo")
    assert default_visual_class(text) == visual_class
    if "-dpi" in args:
        assert re.search(r"resolution:\s+120x120 dots per inch", text), text
    else:
        assert re.search(r"resolution:\s+96x96 dots per inch", text), text
