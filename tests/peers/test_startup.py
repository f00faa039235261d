"""Start-up of tessellanx: bad options, and one server per display number."""
import os
import random
import signal
import socket
import struct
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto  # noqa: F401 (the core protocol of the connections)

from conftest import BINARY, hold_display, wait_for_client
from peer_helpers import wait_for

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
        # Not one another peer file, running beside this one, has just chosen.
        if not hold_display(number):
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

    first_log = first.log()
    # The second server shares the first one's store and log: it says why it ends, on
    # standard error and at the end of that log, which keeps what the first server wrote.
    second = server_factory(display=display)
    second.folder, second.env, second.log_path = first.folder, first.env, first.log_path
    done = subprocess.run([BINARY, f":{display}"], cwd=second.folder, env=second.env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
    message = f"Display {display} is already served by another server (process " \
              f"{first.process.pid}): this server ends."
    assert done.returncode != 0
    assert message in done.stderr.decode(errors="replace")
    assert first.log().startswith(first_log.rstrip("\r\n")[:200])
    assert message in first.log()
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
    first.expected_status = {-9}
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
    assert status != 0 and "is already served by another server" in output, output
    assert second.process.poll() is None


def test_access_control_is_turned_off_only_when_configured(displays, server_factory):
    for items, turned_off in (({}, False), ({91: 1}, False), ({91: 0}, True)):
        srv = server_factory(items=items, display=displays()).start(wait_for_port=False)
        wait_until_owner(srv)
        srv.process.send_signal(signal.SIGTERM)
        assert srv.process.wait(timeout=20) == 0
        assert ('"-ac"' in srv.log()) == turned_off, (items, srv.log())


# (what, store items, arguments, text on standard error, text in the log)
FAILED_STARTS = [
    ("log file in a missing folder", {8: "/nonexistent/folder/log.txt"}, [],
     "Failed to open logfile: /nonexistent/folder/log.txt", None),
    ("default font missing", {}, ["-fn", "no-such-font"], "could not open default font",
     "Fatal server error:"),
    ("default font path unusable", {}, ["-fp", "/no/such/fonts"],
     "failed to initialize the default font path", "Fatal server error:"),
    ("default font path with a missing folder", {}, ["-fp", "/no/such/fonts"],
     'Font path element "/no/such/fonts" of -fp left out (no such folder)',
     'Font path element "/no/such/fonts" of -fp left out (no such folder)'),
    ("unknown option", {}, ["-nosuchoption"], USAGE_START, USAGE_START),
]


@pytest.mark.parametrize("what,items,args,said,logged", FAILED_STARTS,
                         ids=[case[0] for case in FAILED_STARTS])
def test_a_server_that_cannot_serve_ends_with_a_failure_status(displays, server_factory, what,
                                                              items, args, said, logged):
    srv = server_factory(items=items, display=displays())
    done = subprocess.run([BINARY, f":{srv.display}", *args], cwd=srv.folder, env=srv.env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    output = done.stdout.decode(errors="replace")
    assert done.returncode != 0, output
    assert said in output, output
    if logged is not None:
        assert logged in srv.log()
    # The display is given back, and the control socket is gone.
    assert read_record(srv.display)[0] == 0
    assert not os.path.exists(os.path.join(srv.folder, "control.sock"))


# (what, store items, text appended to the store, what the server says about it)
BAD_STORES = [
    ("client limit below zero", {111: -5}, "",
     "configuration item 111 = -5 is outside 0 to 65535: its default is used"),
    ("default visual out of range", {4: 9}, "",
     "configuration item 4 = 9 is outside 0 to 5: its default is used"),
    ("value that is not a number", {121: "yes"}, "",
     "configuration item 121 = yes is not a number: its default is used"),
    ("number with letters after it", {1: "2x"}, "",
     "configuration item 1 = 2x is not a number: its default is used"),
    ("number beyond 32 bits", {5: "99999999999"}, "",
     "configuration item 5 = 99999999999 is outside -4294967295 to 4294967295: its default is "
     "used"),
    ("number beyond 32 bits and the item's range", {4: "0x100000000"}, "",
     "configuration item 4 = 0x100000000 is outside 0 to 5: its default is used"),
    ("line without an equals sign", {}, "; a comment\n\nno equals sign\n",
     'is not "item=value" with an item of 1 to 65535: it is ignored'),
    # The first start without drawing settings measures and writes them: the store is read
    # again, and what it said stays said.
    ("line without an equals sign at a first start", "first start", "no equals sign\n",
     'is not "item=value" with an item of 1 to 65535: it is ignored'),
    ("value that is not a number at a first start", "first start", "121=yes\n",
     "configuration item 121 = yes is not a number: its default is used"),
    ("over-long line", {}, "16=" + "x" * 10000 + "\n", "line(s) longer than 4096 bytes ignored"),
    ("store of 40 MB of blank lines", {}, "\n" * (40 << 20),
     "everything after the first 1048576 bytes ignored"),
]


@pytest.mark.parametrize("what,items,appended,said", BAD_STORES,
                         ids=[case[0] for case in BAD_STORES])
def test_bad_store_values_take_their_defaults(displays, server_factory, what, items, appended,
                                              said):
    first_start = items == "first start"
    srv = server_factory(items={} if first_start else items, display=displays(),
                         drawing_settings=not first_start)
    with open(os.path.join(srv.folder, "qlmcfg.ini"), "a") as f:
        f.write(appended)
    if first_start:
        srv.env["TESSELLAN_BOX_ANSWERS"] = "X Server Performance Tuning=no"
    srv.start()
    if first_start:
        assert wait_for(lambda: "101=" in open(os.path.join(srv.folder, "qlmcfg.ini")).read())
    # Clients are served (a client limit below zero would refuse every one), and the store
    # costs what its first megabyte costs.
    for _ in range(3):
        conn = xcffib.connect(display=srv.name)
        conn.core.GetInputFocus().reply()
        conn.disconnect()
    with open(f"/proc/{srv.process.pid}/status") as f:
        resident = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    assert resident < 400 * 1024
    srv.process.send_signal(signal.SIGTERM)
    output, _ = srv.process.communicate(timeout=20)
    assert srv.process.returncode == 0
    # Said once on standard error, and once in the log.
    assert output.decode(errors="replace").count(said) == 1, output
    assert srv.log().count(said) == 1, srv.log()


MISC = "/usr/share/fonts/X11/misc/"
RESETS = 3


def connect_after_a_reset(srv, probe):
    """A connection to the server's generation after the last one a client left: the atom
    `probe` that client interned is gone once the server has reset (a new generation knows only
    the built-in atoms). A connection that comes before the reset finds it, and is closed again,
    which brings the reset."""
    def attempt():
        conn = xcffib.connect(display=srv.name)
        if probe is None or conn.core.InternAtom(True, len(probe), probe).reply().atom == 0:
            return conn
        conn.disconnect()
        return None
    return wait_for_client(attempt, srv.process, "the server's reset")


# (what, store items, arguments, what the server says about the font path it leaves out)
FONT_PATH_NOTES = [
    ("-fp beside the setting", {16: MISC}, ["-fp", "/no/such/fonts"],
     'Font path of -fp ("/no/such/fonts") not used: configuration item 16 gives the font '
     'path.'),
    ("missing folder in the setting", {16: MISC + ",/no/such/fonts"}, [],
     'Font path element "/no/such/fonts" of configuration item 16 left out (no such folder): '
     'that font path is not used.'),
    ("file in the setting", {16: "/etc/passwd"}, [],
     'Font path element "/etc/passwd" of configuration item 16 left out (it is not a '
     'folder): that font path is not used.'),
]


@pytest.mark.parametrize("what,items,args,said", FONT_PATH_NOTES,
                         ids=[case[0] for case in FONT_PATH_NOTES])
def test_a_font_path_left_out_is_said_with_its_reason(displays, server_factory, what, items,
                                                      args, said):
    # Every reset (the last client gone) sets the font path again; what the server said about
    # it at the start is not said again.
    srv = server_factory(items=items, display=displays()).start(*args)
    probe = None
    for reset in range(RESETS):
        conn = connect_after_a_reset(srv, probe)
        probe = b"TX_BEFORE_RESET_%d" % reset
        conn.core.InternAtom(False, len(probe), probe).reply()
        conn.disconnect()
    # Connected, the server does not reset again before it ends.
    conn = connect_after_a_reset(srv, probe)
    srv.process.send_signal(signal.SIGTERM)
    output, _ = srv.process.communicate(timeout=20)
    conn.disconnect()
    assert srv.process.returncode == 0
    assert output.decode(errors="replace").count(said) == 1, output
    assert srv.log().count(said) == 1, srv.log()


def leftovers(srv, font_folder):
    """What an ended server left: its display's record and mutex, its control socket and
    anything in its temporary font folder."""
    left = [path for path in (record_path(srv.display), mutex_path(srv.display),
                              os.path.join(srv.folder, "control.sock")) if os.path.exists(path)]
    return left + [str(path) for path in font_folder.rglob("*")]


# (signal, what the server does: ends; resets (clients closed, a new generation); or ignores it
# and keeps serving its clients)
SIGNALS = [
    (signal.SIGINT, "ends"),
    (signal.SIGTERM, "ends"),
    (signal.SIGHUP, "resets"),
    (signal.SIGUSR1, "ignores"),
    (signal.SIGUSR2, "ignores"),
]


@pytest.mark.parametrize("number,outcome", SIGNALS, ids=[s.name for s, _ in SIGNALS])
def test_signals_end_or_reset_the_server_and_leave_nothing_behind(displays, server_factory,
                                                                  tmp_path, number, outcome):
    srv = server_factory(items={43: str(tmp_path)}, display=displays()).start()
    conn = xcffib.connect(display=srv.name)
    fid = conn.generate_id()
    conn.core.OpenFontChecked(fid, len(b"9x15"), b"9x15").check()
    assert any(tmp_path.rglob("*.fon"))
    srv.process.send_signal(number)
    if outcome == "ends":
        assert srv.process.wait(timeout=20) == 0
        assert leftovers(srv, tmp_path) == []
        return
    if outcome == "resets":
        # The connection is closed by the reset; the server serves the next one.
        with pytest.raises(xcffib.ConnectionException):
            for _ in range(100):
                conn.core.GetInputFocus().reply()
    else:
        # The same connection goes on being served, its font still open.
        conn.core.QueryFont(fid).reply()
        conn.disconnect()
    again = xcffib.connect(display=srv.name)
    again.core.GetInputFocus().reply()
    again.disconnect()
    assert srv.process.poll() is None
    srv.process.send_signal(signal.SIGTERM)
    assert srv.process.wait(timeout=20) == 0
    assert leftovers(srv, tmp_path) == []


def test_a_start_clears_the_font_folders_of_ended_servers(displays, server_factory, tmp_path):
    # A process number above the system's highest is never running (the number of a process
    # that has just ended can be given again at once on a busy machine).
    with open("/proc/sys/kernel/pid_max") as limit:
        ended = int(limit.read()) + 1
    folders = {
        "ended": tmp_path / f"tessellanx-fonts-{ended}-7",
        "running": tmp_path / f"tessellanx-fonts-{os.getpid()}-7",
        "ended, with a file not its own": tmp_path / f"tessellanx-fonts-{ended}-8",
    }
    for folder in folders.values():
        folder.mkdir()
        (folder / "x0.fon").write_bytes(b"MZ")
        (folder / "x12.fon").write_bytes(b"MZ")
    (folders["ended, with a file not its own"] / "notes.txt").write_text("kept")
    srv = server_factory(items={43: str(tmp_path)}, display=displays()).start()
    # The port opens before the default fonts are converted: a client's round trip is served
    # only after them, so the sweep is done by then.
    conn = xcffib.connect(display=srv.name)
    conn.core.GetInputFocus().reply()
    conn.disconnect()
    assert not folders["ended"].exists()
    assert sorted(p.name for p in folders["running"].iterdir()) == ["x0.fon", "x12.fon"]
    assert [p.name for p in folders["ended, with a file not its own"].iterdir()] == ["notes.txt"]
    assert "of a server that has ended" in srv.log()


def test_a_second_server_with_the_same_user_folder_keeps_the_first_ones_log(displays,
                                                                            server_factory):
    first = server_factory(display=displays()).start(wait_for_port=False)
    wait_until_owner(first)
    before = first.log()
    assert f"Command Line: \":{first.display}\"" in before
    # A second display on the same user folder (so the same store and log file).
    second = server_factory(display=displays())
    second.folder, second.log_path, second.env = first.folder, first.log_path, first.env
    second.start(wait_for_port=False)
    wait_until_owner(second)
    log = first.log()
    assert log.startswith(before), log
    assert f"Command Line: \":{second.display}\"" in log[len(before):]
    # The first server still writes where it did.
    second.process.send_signal(signal.SIGTERM)
    assert second.process.wait(timeout=20) == 0
    first.process.send_signal(signal.SIGTERM)
    assert first.process.wait(timeout=20) == 0
    # Alone again, a server empties the log at its start.
    third = server_factory(display=displays())
    third.folder, third.log_path, third.env = first.folder, first.log_path, first.env
    third.start(wait_for_port=False)
    wait_until_owner(third)
    assert f":{first.display}\"" not in third.log()


def test_a_user_folder_that_cannot_be_made_is_reported_once(displays, server_factory, tmp_path):
    srv = server_factory(display=displays())
    blocker = tmp_path / "a-file"
    blocker.write_text("")
    srv.env["TESSELLAN_USER_DIR"] = str(blocker / "tessellan") + "/"
    # A bad option ends the start early, after the settings were read many times.
    done = subprocess.run([BINARY, f":{srv.display}", "-nosuchoption"], cwd=tmp_path,
                          env=srv.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=30)
    output = done.stdout.decode(errors="replace")
    assert done.returncode != 0, output
    assert output.count("cannot make the user folder") == 1, output
