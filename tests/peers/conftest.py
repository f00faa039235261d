"""The one server fixture of the peer tests.

Each server runs on a free display number with its own user folder (holding the
configuration store) and log, and its log is printed when a test fails.
"""
import fcntl
import os
import random
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import pytest

# Made absolute here: the servers run in folders of their own.
BINARY = os.path.abspath(os.environ.get("TESSELLANX", "build/tessellanx"))

# How long a real X client (xterm, xev, xlogo...) may take to start, connect and show or do
# what a test waits for, on a loaded two-core machine running the sanitizer build with
# twice as many tests as cores. A wait is a condition that returns as soon as it holds: the
# deadline only bounds a client that never gets there. TX_CLIENT_DEADLINE changes it.
CLIENT_DEADLINE = float(os.environ.get("TX_CLIENT_DEADLINE", 120))


# How much memory (MiB, resident) the test process and each process it starts (servers,
# clients) may hold: a fault that makes one allocate without end ends that process instead of
# taking the machine. The sanitizer-built server that opens every font of the path at once
# for the font memory test holds some 5.5 GiB. tools/run-peers.sh also gives the
# sanitizer-built servers the same bound as the sanitizer's own limit. TX_PEER_MEMORY_MB
# changes it.
MEMORY_MB = int(os.environ.get("TX_PEER_MEMORY_MB", 8192))


def process_tree(root):
    """(pid, resident KiB) of root and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    # The name in parentheses may hold blanks: the fields after it count.
                    fields = f.read().rsplit(")", 1)[1].split()
                parents.setdefault(int(fields[1]), []).append((int(entry), int(fields[21])))
            except (OSError, IndexError, ValueError):
                continue
    page_kb = os.sysconf("SC_PAGE_SIZE") // 1024
    found, todo = [], [root]
    while todo:
        for pid, pages in parents.get(todo.pop(), []):
            found.append((pid, pages * page_kb))
            todo.append(pid)
    try:
        with open(f"/proc/{root}/statm") as f:
            found.append((root, int(f.read().split()[1]) * page_kb))
    except OSError:
        pass
    return found


def kill_over(limit_kb, root):
    """Kills every process of root's tree (root included) that holds more than limit_kb,
    saying so on standard error (the failing test's output), and returns their pids; this
    test process, when it is one of them, is only returned."""
    killed = []
    for pid, rss in process_tree(root):
        if rss <= limit_kb:
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
            command = " ".join(command.split())[:160]
        except OSError:
            command = "?"
        print(f"memory bound: process {pid} ({command}) holds {rss // 1024} MiB, more than "
              f"{limit_kb // 1024} MiB (TX_PEER_MEMORY_MB): killed", file=sys.stderr,
              flush=True)
        killed.append(pid)
        if pid != os.getpid():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    return killed


def watch_memory(limit_kb, interval=0.5):
    """Keeps this test run's processes within limit_kb each; the test process itself ends,
    with its children, when it holds more."""
    me = os.getpid()
    while True:
        if me in kill_over(limit_kb, me):
            for child, _ in process_tree(me):
                if child != me:
                    try:
                        os.kill(child, signal.SIGKILL)
                    except OSError:
                        pass
            os._exit(3)
        time.sleep(interval)


def pytest_configure(config):
    threading.Thread(target=watch_memory, args=(MEMORY_MB * 1024,), daemon=True,
                     name="memory bound").start()


def wait_for_client(condition, process=None, what="the client", timeout=CLIENT_DEADLINE):
    """Polls condition() until it gives a true value, which it returns. Fails at once when
    the client's process ends first (with what it wrote, when that was captured), and after
    the deadline with `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if process is not None and process.poll() is not None:
            value = condition()
            if value:
                return value
            output = ""
            for stream in (process.stdout, process.stderr):
                if stream is not None and not stream.closed:
                    data = stream.read()
                    output += data.decode(errors="replace") if isinstance(data, bytes) else data
            raise AssertionError(f"{what}: {process.args[0]} ended with {process.returncode} "
                                 f"first\n{output}")
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} within {timeout:.0f} s")
        time.sleep(0.1)


def display_owner(display):
    """The live process that holds the display's shared instance record, or None."""
    try:
        with open(f"/dev/shm/tessellan-{os.geteuid()}-map-QLMMap_{display}", "rb") as f:
            data = f.read(52)
    except OSError:
        return None
    if len(data) < 52:
        return None
    in_use, owner = struct.unpack_from("<I", data, 44)[0], struct.unpack_from("<I", data, 8)[0]
    return owner if in_use and owner and os.path.exists(f"/proc/{owner}") else None


# Display numbers this test process holds: the peer files run side by side, each in its own
# process, and a lock on a file per number keeps two of them from choosing the same display
# between the probe and their server's start. The lock is held until the process ends; within
# the process a number is handed out again once its server has stopped.
_held_displays = {}
_displays_in_use = set()


def hold_display(number):
    """Takes the number for this process; False when another test process holds it, or a
    server of this process not yet stopped has it."""
    if number in _displays_in_use:
        return False
    if number in _held_displays:
        _displays_in_use.add(number)
        return True
    path = os.path.join(tempfile.gettempdir(), f"tessellanx-display-{os.geteuid()}-{number}.lock")
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    _held_displays[number] = fd
    _displays_in_use.add(number)
    return True


def free_display():
    # A random start keeps two test runs on one machine apart; the server listens on every
    # address, so the probe binds the wildcard address too. A display whose record another
    # live server holds is taken even before that server listens.
    # Numbers this process already holds come first: each number taken stays locked until the
    # process ends, so a file that starts hundreds of servers one after another would otherwise
    # hold hundreds of numbers and starve the files beside it.
    start = random.randrange(20, 400)
    held = [n for n in _held_displays if n not in _displays_in_use]
    fresh = [20 + (start - 20 + offset) % 380 for offset in range(380)]
    for number in held + [n for n in fresh if n not in _held_displays]:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("", 6000 + number))
            except OSError:
                continue
        if display_owner(number) is not None:
            continue
        if not hold_display(number):
            continue
        return number
    raise RuntimeError("no free display number")


# The per-primitive drawing settings, stored so that no calibration question is asked at
# start: every primitive by the generic code, whose pixels follow the protocol's rules exactly
# (spans by PatBlt runs, lines batched). Tests of the calibration store their own.
DRAWING_SETTINGS = {93: 1, 94: 1, 95: 1, 96: 1, 97: 1, 98: 1, 99: 1, 100: 1, 101: 1, 102: 1,
                    103: 3}


class DisplayTaken(RuntimeError):
    """The server ended at once because another live server holds its display (it says so
    on standard error)."""


class Server:
    """A tessellanx process with a private user folder, store and log."""

    def __init__(self, folder, display, items=None, write_store=True, drawing_settings=True):
        """write_store False keeps the store the folder has (a test that writes its own);
        drawing_settings False leaves items 93-103 out of the store, as on a first start
        without the installer's store (the start-up question then comes)."""
        self.folder = folder
        self.display = display
        self.log_path = os.path.join(folder, "logfile.txt")
        store = {8: self.log_path}
        if drawing_settings and not any(item in DRAWING_SETTINGS for item in (items or {})):
            store.update(DRAWING_SETTINGS)
        store.update(items or {})
        if write_store:
            with open(os.path.join(folder, "qlmcfg.ini"), "w") as f:
                for item, value in sorted(store.items()):
                    f.write(f"{item}={value}\n")
        self.env = dict(os.environ, TESSELLAN_USER_DIR=folder + "/",
                        TESSELLAN_INSTALL_DIR=folder + "/")
        self.process = None
        self.movable = False
        # The exit statuses the test expects of this server (one it kills on purpose, or
        # one that is to refuse to run).
        self.expected_status = {0}
        # How long stop() waits for the server to end after SIGTERM.
        self.stop_seconds = 10

    def start(self, *args, wait_for_port=True):
        for attempt in range(5):
            self.process = subprocess.Popen([BINARY, f":{self.display}", *args],
                                            cwd=self.folder, env=self.env,
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if not wait_for_port:
                return self
            try:
                self.wait_for_port()
                return self
            except DisplayTaken:
                # Another test run's server took the display between the probe and the
                # start: a display this fixture chose is chosen again.
                if not self.movable or attempt == 4:
                    raise
                self.display = free_display()
        return self

    def run(self, *args, timeout=20):
        """Runs the server to its end and returns (exit status, output)."""
        done = subprocess.run([BINARY, *args], cwd=self.folder, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return done.returncode, done.stdout.decode(errors="replace")

    def wait_for_port(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                self.raise_exited()
            try:
                socket.create_connection(("127.0.0.1", 6000 + self.display), 0.2).close()
            except OSError:
                time.sleep(0.05)
                continue
            # A second server on a display that is already served ends at once: make sure
            # the one answering is ours.
            time.sleep(0.2)
            if self.process.poll() is not None:
                self.raise_exited()
            return
        raise RuntimeError("server did not start listening:\n" + self.log())

    def raise_exited(self):
        output = self.process.stdout.read().decode(errors="replace")
        if "is already served by another server" in output:
            raise DisplayTaken(f"display :{self.display} is another server's")
        raise RuntimeError(f"server exited with {self.process.returncode}:\n{self.log()}")

    def shared_objects(self):
        """The paths of the display's named objects (the instance record and its mutex)."""
        uid = os.geteuid()
        return [f"/dev/shm/tessellan-{uid}-map-QLMMap_{self.display}",
                f"/dev/shm/tessellan-{uid}-mutex-QLMMutex_{self.display}"]

    @property
    def name(self):
        return f"127.0.0.1:{self.display}"

    def client_env(self):
        return dict(os.environ, DISPLAY=self.name)

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return "(no log file)"

    def stop(self):
        """Ends the server in order (SIGTERM) so that it gives back its shared objects, and
        checks how it ended. A server still running is terminated; one that does not end
        within stop_seconds (ten) is killed and fails the test. Any exit status but 0 fails the
        test, also of a server that ended by itself before (a sanitizer's report, an abort
        while closing a client), unless the test said it expects that status."""
        _displays_in_use.discard(self.display)
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                output, _ = self.process.communicate(timeout=self.stop_seconds)
            except subprocess.TimeoutExpired:
                self.process.kill()
                output, _ = self.process.communicate()
                raise AssertionError(f"server :{self.display} was still running after its test "
                                     f"and ignored SIGTERM; killed:\n"
                                     f"{output.decode(errors='replace')}\n{self.log()}")
            ended = "after SIGTERM"
        else:
            output, _ = self.process.communicate()
            ended = "by itself"
        if self.process.returncode not in self.expected_status:
            raise AssertionError(f"server :{self.display} ended {ended} with "
                                 f"{self.process.returncode}:\n"
                                 f"{output.decode(errors='replace')}\n{self.log()}")


@pytest.fixture
def server_factory(request):
    servers = []

    def make(items=None, display=None, drawing_settings=True):
        folder = tempfile.mkdtemp(prefix="tessellanx-")
        srv = Server(folder, display if display is not None else free_display(), items,
                     drawing_settings=drawing_settings)
        srv.movable = display is None
        servers.append(srv)
        return srv

    yield make
    failed = getattr(request.node, "rep_call", None) is not None and request.node.rep_call.failed
    # Every server is stopped, even after another's failure: none is left running.
    problems = []
    for srv in servers:
        try:
            srv.stop()
        except AssertionError as problem:
            problems.append(str(problem))
        if failed:
            print(f"--- log of :{srv.display} ---\n{srv.log()}")
    assert not problems, "\n\n".join(problems)
    # Servers that ended in order gave back their named objects, as their last handles closed.
    # (A display another test run's live server holds is that server's business.)
    ours = {srv.process.pid for srv in servers if srv.process is not None}
    left = [path for srv in servers if srv.process is not None
            and display_owner(srv.display) in (None, *ours)
            for path in srv.shared_objects() if os.path.exists(path)]
    assert not left, f"shared objects left behind: {left}"


@pytest.fixture
def server(server_factory):
    """A running server, listening on its display."""
    return server_factory().start()


@pytest.fixture
def connect_to():
    """make(srv) opens an xcffib connection to srv; every one is closed when the test ends."""
    import xcffib

    conns = []

    def make(srv):
        c = xcffib.connect(display=srv.name)
        conns.append(c)
        return c

    yield make
    for c in conns:
        try:
            c.disconnect()
        except Exception:
            pass


@pytest.fixture
def connect(server, connect_to):
    """make() opens an xcffib connection to the test's server, closed when the test ends."""
    return lambda: connect_to(server)


@pytest.fixture
def clients():
    """The scripted clients (anything with close()) the test makes: closed when it ends."""
    made = []
    yield made
    for client in made:
        client.close()


@pytest.hookimpl(tryfirst=True, hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "rep_" + report.when, report)
