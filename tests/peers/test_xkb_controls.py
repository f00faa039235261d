"""Keyboard controls and the XKB bell with "+kb", through real peers: xkbset's AccessX, mouse
keys and expiry settings read back by `xkbset q`, xset's repeat rate and named LED in `xset q`,
and xkbevd reporting bells while it holds the audible bell off (reset when it leaves)."""
import os
import re
import subprocess

import pytest
import xcffib
import xcffib.xproto  # noqa: F401 (the core protocol for xcffib.connect)

from test_desktop import wait_for
from test_xkb_startup import make_server


def run(srv, *command):
    return subprocess.run(list(command), env=srv.client_env(), capture_output=True, text=True,
                          timeout=60, check=True).stdout


def settings(text):
    """`xkbset q` or `xkbset q exp` as name -> value."""
    found = {}
    for line in text.splitlines():
        name, sep, value = line.partition(" = ")
        if sep:
            found[name.strip()] = value.strip()
        match = re.match(r"Upon Expiry (.*) will be: (\w+)$", line.strip())
        if match:
            found[match.group(1)] = match.group(2)
        match = re.match(r"AccessX Timeout = (\d+)$", line.strip())
        if match:
            found["AccessX Timeout"] = match.group(1)
    return found


@pytest.fixture
def kb_server(server_factory):
    """A "+kb" server with one client held, so that no reset undoes what the peers set."""
    srv = make_server(server_factory).start("+kb")
    held = xcffib.connect(display=srv.name)
    yield srv
    held.disconnect()


def test_xkbset_settings_read_back(kb_server):
    srv = kb_server
    before = settings(run(srv, "xkbset", "q"))
    assert before["Sticky-Keys"] == "Off" and before["Mouse-Keys"] == "Off"

    run(srv, "xkbset", "sticky", "-twokey", "latchlock", "slowkeys", "400", "bouncekeys",
        "250", "mousekeys", "2", "mousekeysaccel", "100", "20", "50", "40", "10")
    after = settings(run(srv, "xkbset", "q"))
    expected = {
        "Sticky-Keys": "On", "Two Keys Mask": "Off", "Latch to Lock Mask": "On",
        "Slow-Keys": "On", "Slow Keys Delay": "400",
        "Bounce-Keys": "On", "Debounce Delay": "250",
        "Mouse-Keys": "On", "Mouse-Keys Default Button": "2",
        "Mouse-Keys Acceleration": "On", "Mouse-Keys Acceleration Delay": "100",
        "Mouse-Keys Acceleration Interval": "20", "Mouse-Keys Acceleration Time to Max": "50",
        "Mouse-Keys Acceleration Max Speed": "40", "Mouse-Keys Acceleration Curve": "10",
    }
    assert {name: after.get(name) for name in expected} == expected
    # Nothing else moved.
    assert {k: v for k, v in after.items() if k not in expected} == \
        {k: v for k, v in before.items() if k not in expected}

    # Switching off keeps the delays; "-twokey" and the rest stay as set.
    run(srv, "xkbset", "-slowkeys", "-bouncekeys")
    off = settings(run(srv, "xkbset", "q"))
    assert (off["Slow-Keys"], off["Slow Keys Delay"], off["Bounce-Keys"],
            off["Debounce Delay"], off["Two Keys Mask"]) == ("Off", "400", "Off", "250", "Off")


def test_xkbset_expiry_settings_read_back(kb_server):
    srv = kb_server
    before = settings(run(srv, "xkbset", "q", "exp"))
    # The timeout's start values: 120 s; slow, bounce, sticky and mouse keys and the LED
    # feedback option are switched off at expiry, nothing else is touched.
    assert before["AccessX Timeout"] == "120"
    assert {name for name, value in before.items() if value == "Off"} == {
        "Slow-Keys", "Bounce-Keys", "Sticky-Keys", "Mouse-Keys", "Beep when LED changes"}
    assert {value for value in before.values()} == {"120", "Off", "Unchanged"}

    # "name" switched on at expiry, "-name" off, "=name" left alone.
    run(srv, "xkbset", "exp", "200", "sticky", "-slowkeys", "=bouncekeys", "mousekeys",
        "=feedback", "-stickybeep")
    after = settings(run(srv, "xkbset", "q", "exp"))
    expected = {"AccessX Timeout": "200", "Sticky-Keys": "On", "Slow-Keys": "Off",
                "Bounce-Keys": "Unchanged", "Mouse-Keys": "On",
                "Beep on Sticky-Key Actions": "Off", "Repeat Keys": "Unchanged",
                "Beep when LED changes": "Off", "AccessX Feedback": "Unchanged"}
    assert {name: after.get(name) for name in expected} == expected
    # Expiry settings change nothing now.
    assert settings(run(srv, "xkbset", "q"))["Sticky-Keys"] == "Off"


def test_xset_repeat_rate_and_named_led(kb_server):
    srv = kb_server
    run(srv, "xset", "r", "rate", "300", "25")
    query = run(srv, "xset", "q")
    assert re.search(r"auto repeat delay:\s+300\s+repeat rate:\s+25\b", query), query
    # The XKB controls are the same: 25 per second is an interval of 40 ms.
    controls = settings(run(srv, "xkbset", "q"))
    assert (controls["Repeat Delay"], controls["Repeat Interval"]) == ("300", "40")

    def scroll_lock(text):
        return re.search(r"\d+: Scroll Lock:\s+(on|off)", text).group(1)

    assert scroll_lock(query) == "off"
    run(srv, "xset", "led", "named", "Scroll Lock")
    query = run(srv, "xset", "q")
    assert scroll_lock(query) == "on"
    # Its bit in the LED mask is its indicator's index.
    index = int(re.search(r"(\d+): Scroll Lock:", query).group(1))
    mask = int(re.search(r"LED mask:\s+([0-9a-f]+)", query).group(1), 16)
    assert mask & (1 << index)
    run(srv, "xset", "-led", "named", "Scroll Lock")
    query = run(srv, "xset", "q")
    assert scroll_lock(query) == "off"
    mask = int(re.search(r"LED mask:\s+([0-9a-f]+)", query).group(1), 16)
    assert not mask & (1 << index)


def test_xkbevd_prints_bells_and_holds_the_audible_bell_off(kb_server, tmp_path):
    srv = kb_server
    config = tmp_path / "xkbevd.cf"
    config.write_text("Bell() printEvent\n")
    report = tmp_path / "xkbevd.out"

    def audible():
        return settings(run(srv, "xkbset", "q"))["Audible Bell"]

    assert audible() == "On"
    with open(report, "w") as out:
        # Line-buffered, so that each event is in the file once it is printed.
        daemon = subprocess.Popen(["stdbuf", "-oL", "xkbevd", "-cfg", str(config)],
                                  env=srv.client_env(), stdout=out, stderr=subprocess.STDOUT)
    try:
        # xkbevd rings an event-only bell of its own once it listens.
        assert wait_for(lambda: 'name= "ImAlive"' in report.read_text(), 20), \
            report.read_text()
        assert wait_for(lambda: audible() == "Off")

        # A forced bell sounds without a notification; the next one is reported, so once it
        # is in, the forced one would be too.
        run(srv, "xkbbell", "-force", "-v", "50", "forced")
        run(srv, "xkbbell", "-v", "50", "hello")
        assert wait_for(lambda: 'name= "hello"' in report.read_text(), 20), report.read_text()
        text = report.read_text()
        assert "forced" not in text
        block = text[text.index("XkbBellNotify", text.index('"ImAlive"')):]
        # 50 percent of the way from the base volume (50) to full.
        assert "percent= 75" in block and "!event_only" in block
    finally:
        daemon.terminate()
        daemon.wait(timeout=20)
    # The audible bell was an auto-reset control of xkbevd: back on once it is gone.
    assert wait_for(lambda: audible() == "On", 20)
