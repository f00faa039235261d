"""Real X clients through the LBX proxy double with a real proxy's defaults (tags, the property
cache, LbxQueryFont, delta caches and the zlib stream) and with tags off: a property value the
proxy holds is read back, xterm draws a listing, a font with 65536 character infos is listed
whole, and fonts whose information outgrows the real proxy's tag cache are listed too."""
import os
import re
import subprocess
import time

import pytest

from conftest import CLIENT_DEADLINE, free_display
from test_desktop import windows
from test_drawing import CLIENT
from test_whole_clients import wait_for_titled
from lbx.forward import Forwarder
from lbx.proxy import zlib_option

MODES = ["tags", "notags"]
# `ls -l /` without what changes between two runs (link counts, sizes, times).
LISTING = ("LC_ALL=C ls -l / | awk '{print $1, $3, $4, $9, $10, $11}'; exec sleep 600")
WIDE_FONT = "-misc-fixed-medium-r-normal--13-120-75-75-c-80-iso10646-1"


def run(command, display, timeout=120):
    env = dict(os.environ, DISPLAY=f"127.0.0.1:{display}")
    done = subprocess.run(command, env=env, capture_output=True, timeout=timeout)
    assert done.returncode == 0, (command, done.stderr.decode(errors="replace"))
    return re.sub(r"127\.0\.0\.1:\d+", "DISPLAY", done.stdout.decode(errors="replace"))


@pytest.fixture
def through(server_factory):
    """(server, forwarder) for a caching mode; every forwarder is closed afterwards (its
    thread's failure, if any, fails the test)."""
    made = []

    def make(caching, *server_args):
        server = server_factory().start("-ac", *server_args)
        forwarder = Forwarder(server.display, free_display(), "<", b"\1" + zlib_option(6),
                              caching=caching)
        made.append(forwarder)
        return server, forwarder

    yield make
    for forwarder in made:
        forwarder.close()


@pytest.mark.parametrize("caching", MODES)
def test_xprop_reads_back_the_value_it_set(through, caching):
    server, forwarder = through(caching)
    run(["xprop", "-root", "-f", "TESTP", "8s", "-set", "TESTP", "hello"], forwarder.display)
    run(["xprop", "-root", "-f", "TESTQ", "8s", "-set", "TESTQ", "again"], forwarder.display)
    # The reader is held until the proxy gives a value back, then goes on with its next
    # request (the second value, held too).
    expected = 'TESTP(STRING) = "hello"\nTESTQ(STRING) = "again"\n'
    assert run(["xprop", "-root", "TESTP", "TESTQ"], forwarder.display) == expected
    assert run(["xprop", "-root", "TESTP", "TESTQ"], server.display) == expected
    if caching == "tags":
        assert forwarder.counts["held"] >= 1 and forwarder.counts["LbxTagData"] >= 1
        assert forwarder.counts["LbxGetProperty"] >= 2
    else:
        assert forwarder.counts["LbxChangeProperty"] == 0


def window_picture(server, hwnd, path):
    """The window's picture as the control socket saves it: its pixels, row by row."""
    from PIL import Image
    done = subprocess.run([CLIENT, "-s", os.path.join(server.folder, "control.sock"),
                           "save-picture", path, hwnd], capture_output=True, text=True,
                          timeout=20)
    assert done.returncode == 0, done.stderr
    with Image.open(path) as image:
        return image.size, image.convert("RGB").tobytes()


def listing_picture(server, display, tmp_path, name, title="listing"):
    """xterm's window once `ls -l /` is drawn in it and the picture stays the same."""
    env = dict(os.environ, DISPLAY=f"127.0.0.1:{display}")
    xterm = subprocess.Popen(
        ["xterm", "-geometry", "60x30+40+30", "-title", title, "-xrm", "*cursorBlink: false",
         "-fn", "fixed", "-e", "sh", "-c", LISTING],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        entry = wait_for_titled(server, title)
        path = str(tmp_path / f"{name}.png")
        deadline = time.monotonic() + CLIENT_DEADLINE
        previous = None
        while True:
            assert xterm.poll() is None, xterm.stderr.read()
            rows = window_picture(server, entry["hwnd"], path)
            if rows == previous or time.monotonic() > deadline:
                break
            previous = rows
            time.sleep(0.5)
    finally:
        xterm.terminate()
        _, err = xterm.communicate(timeout=10)
    assert b"X Error" not in err and b"broken" not in err, err
    return rows


@pytest.mark.parametrize("caching", MODES)
def test_xterm_draws_a_listing_as_it_does_directly(through, caching, tmp_path):
    server, forwarder = through(caching)
    direct = listing_picture(server, server.display, tmp_path, "direct")
    # The same title, so the frames match: the first window has gone before the next shows.
    deadline = time.monotonic() + 10
    while any(e.get("title") == "listing" for e in windows(server)) and \
            time.monotonic() < deadline:
        time.sleep(0.1)
    proxied = listing_picture(server, forwarder.display, tmp_path, "proxied")
    (width, height), pixels = direct
    # Text: more than the background, on most of the window's rows (a line per entry of /).
    background = pixels[:3]
    inked = sum(1 for row in range(height)
                if any(pixels[3 * (row * width + x):3 * (row * width + x) + 3] != background
                       for x in range(0, width)))
    assert inked > height // 3, inked
    assert proxied == direct


@pytest.mark.parametrize("caching", MODES)
def test_xlsfonts_lists_a_font_of_65536_characters(through, caching):
    server, forwarder = through(caching)
    command = ["xlsfonts", "-lll", "-fn", WIDE_FONT]
    direct = run(command, server.display)
    assert len(direct.splitlines()) > 60000
    assert run(command, forwarder.display) == direct
    assert forwarder.counts["LbxQueryFont"] >= 1
    # Again from the same proxy: the font's tag is kept (or given back with tags off).
    assert run(command, forwarder.display) == direct


@pytest.mark.parametrize("caching", MODES)
def test_xlsfonts_lists_more_font_information_than_a_proxy_keeps(through, caching):
    """56 fonts of 36-117 KB of information each, one and a half times the real proxy's tag
    cache: the server tags only what fits (a tag more fails the double, as it fails the real
    proxy's client), and with tags off every answer carries its data with tag 0."""
    server, forwarder = through(caching)
    command = ["xlsfonts", "-lll", "-fn", "-adobe-courier-*-iso10646-1"]
    direct = run(command, server.display)
    assert direct.count("name:") > 50
    assert run(command, forwarder.display) == direct
    assert forwarder.counts["LbxQueryFont"] > 50
