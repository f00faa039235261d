"""Start-up of tessellanx: bad options, and one server per display number."""
import os
import random
import signal
import socket
import struct
import subprocess
import time

import pytest

from conftest import BINARY

USAGE_START = "use: X [:<display>] [option]"


def record_path(display):
    return f"/dev/shm/tessellan-{os.geteuid()}-map-QLMMap_{display}"


def read_record(display):
    """(in use, owner process id) of the display's shared instance record."""
    try:
        with open(record_path(display), "rb") as f:
            data = f.read(52)
    except OSError:
        return 0, 0
    if len(data) < 52:
        return 0, 0
    return struct.unpack_from("<I", data, 44)[0], struct.unpack_from("<I", data, 8)[0]


def mutex_path(display):
    return f"/dev/shm/tessellan-{os.geteuid()}-mutex-QLMMutex_{display}"


@pytest.fixture
def displays():
    """Hands out unused display numbers and removes their shared objects afterwards."""
    used = []

    def take():
        used.append(unused_display())
        return used[-1]

    yield take
    for display in used:
        for path in (record_path(display), mutex_path(display)):
            try:
                os.unlink(path)
            except OSError:
                pass


def unused_display():
    """A display number no server (of any test run) is using: its port is free and its
    record, if any, is not owned by a live process."""
    for _ in range(200):
        number = random.randint(300, 899)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", 6000 + number))
            except OSError:
                continue
        in_use, owner = read_record(number)
        if in_use and owner and os.path.exists(f"/proc/{owner}"):
            continue
        return number
    raise RuntimeError("no unused display number")


def listening(display):
    try:
        socket.create_connection(("127.0.0.1", 6000 + display), 0.2).close()
        return True
    except OSError:
        return False


def wait_until_owner(srv, timeout=20):
    """Waits until the server has claimed its display and runs (it listens, or says it
    runs), so that SIGTERM reaches its handler."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if srv.process.poll() is not None:
            raise AssertionError(f"server exited with {srv.process.returncode}:\n{srv.log()}")
        if read_record(srv.display) == (1, srv.process.pid) and (
                "Server running on display" in srv.log() or listening(srv.display)):
            return
        time.sleep(0.05)
    raise AssertionError("server did not claim its display:\n" + srv.log())


# (case, store kept, words after the display (None: the display word is the case's own),
#  texts the terminal shows in this order, texts it must not show)
START_UP_MESSAGES = [
    ("unknown option", True, ["-nosuchoption"],
     ["unrecognised option: -nosuchoption", USAGE_START], []),
    ("display just past the last port", True, None,
     ["Display number {display} has no TCP port"], ["Make sure an X server"]),
    ("display far past the last port", True, None,
     ["Display number {display} has no TCP port"], ["Make sure an X server"]),
    ("no store", False, ["-nosuchoption"],
     ["Configuration Access Error", "Reason        : Registry key does not exist.",
      "unrecognised option: -nosuchoption"], ["No error accessing registry"]),
]


@pytest.mark.parametrize("case, keep_store, words, shown, not_shown", START_UP_MESSAGES,
                         ids=[case[0] for case in START_UP_MESSAGES])
def test_start_up_messages_name_the_fault(displays, server_factory, case, keep_store, words,
                                          shown, not_shown):
    srv = server_factory(display=displays())
    if not keep_store:
        os.unlink(os.path.join(srv.folder, "qlmcfg.ini"))
    if words is None:
        # A display number the instance check accepts but no port can serve; random, so
        # that two test runs do not meet on one instance record.
        display = (random.randint(59536, 65535) if case.startswith("display just")
                   else random.randint(10**6, 2 * 10**9))
        argv = [f":{display}"]
    else:
        display = srv.display
        argv = [f":{display}", *words]
    done = subprocess.run([BINARY, *argv], cwd=srv.folder, env=srv.env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    terminal = done.stderr.decode(errors="replace")
    assert done.returncode == 1, terminal
    at = 0
    for text in shown:
        text = text.format(display=display)
        found = terminal.find(text, at)
        assert found >= 0, (text, terminal)
        at = found + len(text)
    for text in not_shown:
        assert text not in terminal, terminal
    # Without a store the log is "logfile.txt" in the current folder, which is the folder.
    assert shown[-1].format(display=display) in srv.log()
    # The display is given back.
    assert read_record(display)[0] == 0
    for path in (record_path(display), mutex_path(display)):
        if os.path.exists(path) and display != srv.display:
            os.unlink(path)


def test_second_server_on_a_display_ends_at_once(displays, server_factory):
    display = displays()
    first = server_factory(display=display).start(wait_for_port=False)
    wait_until_owner(first)

    second = server_factory(display=display)
    status, output = second.run(f":{display}", timeout=10)
    assert status == 0, output
    assert first.process.poll() is None
    assert read_record(display) == (1, first.process.pid)

    # Terminated, the first server ends normally and gives the display back.
    first.process.send_signal(signal.SIGTERM)
    assert first.process.wait(timeout=20) == 0
    assert read_record(display)[0] == 0


def test_killed_server_does_not_block_the_next(displays, server_factory):
    display = displays()
    first = server_factory(display=display).start(wait_for_port=False)
    wait_until_owner(first)
    first.process.kill()
    first.process.wait()
    assert read_record(display) == (1, first.process.pid)  # left behind by the dead server

    second = server_factory(display=display).start(wait_for_port=False)
    wait_until_owner(second)
    time.sleep(0.5)
    assert second.process.poll() is None
    assert "no longer exists" in second.log()

    third = server_factory(display=display)
    status, output = third.run(f":{display}", timeout=10)
    assert status == 0, output
    assert second.process.poll() is None


def test_access_control_is_turned_off_only_when_configured(displays, server_factory):
    for items, turned_off in (({}, False), ({91: 1}, False), ({91: 0}, True)):
        srv = server_factory(items=items, display=displays()).start(wait_for_port=False)
        wait_until_owner(srv)
        srv.process.send_signal(signal.SIGTERM)
        assert srv.process.wait(timeout=20) == 0
        assert ('"-ac"' in srv.log()) == turned_off, (items, srv.log())
