"""Debian's X clients through the LBX proxy of the X distribution, when TX_LBXPROXY names it:
with the proxy's default options and with tags, stream compression or request deltas turned
off, each client's output (or picture) equals a direct run's, a client that pipelines 2,000
GetImage gets every reply, killing the proxy while its clients run leaves the server serving,
and clients whose requests are longer than the server takes end alone, the proxy living on.
A test that finds the proxy gone says how it ended and what it wrote."""
import array
import hashlib
import os
import select
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE, free_display, wait_for_client
from peer_helpers import same_pixels
from test_whole_clients import wait_for_titled

PROXY = os.environ.get("TX_LBXPROXY", "")
AVAILABLE = bool(PROXY) and os.access(PROXY, os.X_OK)

MODES = [(), ("-notags",), ("-nocomp",), ("-nodelta",)]
MODE_IDS = ["defaults", "notags", "nocomp", "nodelta"]
# 56 fonts whose information runs from 36 to 117 KB each: together they fill the proxy's
# default tag cache (1 MiB) one and a half times.
LARGE_FONTS = "-adobe-courier-*-iso10646-1"
UTF8_FONT = "-misc-fixed-medium-r-normal--13-120-75-75-c-80-iso10646-1"
# Every UTF-8 font: some 440, whose information comes to 370 MB of xlsfonts -lll output.
ALL_UTF8_FONTS = "*-iso10646-1"


# Every wait for an answer through the proxy fails after this many seconds, saying what it
# waited for: a stalled link must not hold the test for the whole file's limit.
ANSWER_SECONDS = 20


class answer_within:
    """The blocking calls of an xcffib connection inside the block must end within seconds:
    past that the connection's socket is shut down, which ends the call, and the test fails
    saying what was waited for."""

    def __init__(self, conn, what, seconds=ANSWER_SECONDS):
        self.conn, self.what, self.seconds = conn, what, seconds
        self.expired = threading.Event()

    def expire(self):
        self.expired.set()
        with socket.socket(fileno=os.dup(self.conn.get_file_descriptor())) as sock:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def __enter__(self):
        self.timer = threading.Timer(self.seconds, self.expire)
        self.timer.start()
        return self

    def __exit__(self, kind, value, traceback):
        self.timer.cancel()
        if self.expired.is_set():
            pytest.fail(f"no answer within {self.seconds} s: {self.what}{proxies_gone()}")
        return False


def reply_of(conn, cookie, what, seconds=ANSWER_SECONDS):
    """The cookie's reply, waited for at most seconds."""
    with answer_within(conn, what, seconds):
        return cookie.reply()


# The proxies of the running test: a wait that fails says whether one of them has gone.
running_proxies = []


def proxies_gone():
    """What is known of each proxy of the test that has exited, or "" when none has."""
    return "".join(f"\n{proxy.gone()}" for proxy in running_proxies if proxy.gone())


class Proxy:
    def __init__(self, server, options):
        self.display = free_display()
        self.name = f"127.0.0.1:{self.display}"
        # Its stderr goes to a file: a pipe nobody reads would stop a proxy that fills it.
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [PROXY, "-display", server.name, f":{self.display}", *options],
            stdout=subprocess.DEVNULL, stderr=self.errors, start_new_session=True)
        self.killed = False
        self.env = dict(os.environ, DISPLAY=self.name)
        running_proxies.append(self)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", 6000 + self.display), 0.5).close()
                return True
            except OSError:
                return False
        try:
            wait_for_client(listening, self.process, "the proxy listening")
        except AssertionError as failure:
            pytest.fail(f"{failure}{proxies_gone()}")

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def gone(self):
        """How the proxy ended, with its stderr, when it has ended (not by the test's kill);
        else None."""
        status = self.process.poll()
        if status is None or self.killed:
            return None
        how = (f"signal {signal.Signals(-status).name}" if status < 0 else f"status {status}")
        return f"the proxy :{self.display} exited with {how}; its stderr:\n{self.stderr()}"

    def assert_running(self, seconds=0):
        """Fails with the proxy's end when it has ended, or ends within seconds (waited for
        no longer than it lives)."""
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return
        pytest.fail(self.gone())

    def kill(self):
        if self.process.poll() is None:
            self.killed = True
            self.process.kill()
        self.process.wait(timeout=30)


@pytest.fixture
def open_server(server_factory):
    return server_factory().start("-ac")


@pytest.fixture
def proxies(request):
    running_proxies.clear()
    yield lambda server, options: Proxy(server, options)
    failed = getattr(request.node, "rep_call", None) is not None and request.node.rep_call.failed
    for proxy in running_proxies:
        if failed:
            state = proxy.gone() or f"the proxy is running; its stderr:\n{proxy.stderr()}"
            print(f"--- proxy :{proxy.display} ---\n{state}")
        proxy.kill()
        proxy.errors.close()
    running_proxies.clear()


def run(args, env, timeout=CLIENT_DEADLINE):
    done = subprocess.run(args, env=env, capture_output=True, timeout=timeout)
    assert done.returncode == 0, (args, done.stderr.decode(errors="replace"))
    return done.stdout


@pytest.mark.parametrize("options", MODES, ids=MODE_IDS)
def check_clients_through_the_proxy(open_server, proxies, options):
    direct = open_server.client_env()
    proxy = proxies(open_server, options)
    info = run(["xdpyinfo"], proxy.env).decode()
    assert "number of screens:    1" in info

    # Font information past the proxy's tag cache, and UTF-8 fonts without tags.
    for pattern in (LARGE_FONTS, UTF8_FONT):
        listing = run(["xlsfonts", "-lll", "-fn", pattern], proxy.env)
        assert listing == run(["xlsfonts", "-lll", "-fn", pattern], direct), pattern
        assert listing.count(b"\nname:") + listing.startswith(b"name:") > 0

    run(["xprop", "-root", "-f", "LBX_PEER", "8s", "-set", "LBX_PEER", "through the proxy"],
        proxy.env)
    for env in (proxy.env, direct):
        assert run(["xprop", "-root", "LBX_PEER"], env) == \
            b'LBX_PEER(STRING) = "through the proxy"\n'
    run(["xprop", "-root", "-remove", "LBX_PEER"], direct)

    perf = run(["x11perf", "-putimage100", "-getimage100", "-repeat", "1", "-time", "1"],
               proxy.env).decode()
    assert "PutImage 100x100 square" in perf and "GetImage 100x100 square" in perf, perf
    proxy.assert_running()


def listing_digest(env, pattern):
    """The SHA-256 and size of xlsfonts -lll's output for the pattern, read as it comes (the
    output of every UTF-8 font is too large to hold twice)."""
    digest, size = hashlib.sha256(), 0
    lister = subprocess.Popen(["xlsfonts", "-lll", "-fn", pattern], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    timer = threading.Timer(4 * CLIENT_DEADLINE, lister.kill)
    timer.start()
    try:
        for piece in iter(lambda: lister.stdout.read(1 << 20), b""):
            digest.update(piece)
            size += len(piece)
        assert lister.wait() == 0, (pattern, lister.stderr.read().decode(errors="replace"))
    finally:
        timer.cancel()
        lister.stdout.close()
        lister.stderr.close()
    return digest.hexdigest(), size


@pytest.mark.parametrize("options", MODES, ids=MODE_IDS)
def check_every_utf8_font_lists_as_directly(open_server, proxies, options):
    # The proxy connects first and holds the server's generation: the atoms of the fonts'
    # string properties, which the listings show as numbers, are then the same in both runs.
    proxy = proxies(open_server, options)
    direct = listing_digest(open_server.client_env(), ALL_UTF8_FONTS)
    assert direct[1] > 100_000_000
    assert listing_digest(proxy.env, ALL_UTF8_FONTS) == direct
    proxy.assert_running()


# The picture of a direct run, taken once per test process.
direct_pictures = {}


def xterm_picture(server, env, conn, deadline_condition=None):
    """Starts xterm (UTF-8, its top-left corner at the root's) listing /, and returns its
    window's picture once it is drawn: stable, or equal to what deadline_condition wants."""
    root = conn.get_setup().roots[0].root
    conn.core.ChangeWindowAttributes(root, xp.CW.EventMask, [xp.EventMask.SubstructureNotify])
    conn.flush()
    env = dict(env, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    # The listing is taken once: the times of / (its /tmp) change between two runs.
    if "listing" not in direct_pictures:
        with tempfile.NamedTemporaryFile("wb", prefix="ls-root-", delete=False) as f:
            f.write(subprocess.run(["ls", "-l", "/"], env=env, capture_output=True,
                                   check=True).stdout)
        direct_pictures["listing"] = f.name
    xterm = subprocess.Popen(["xterm", "-u8", "-fn", UTF8_FONT, "-geometry", "100x40+0+0",
                              "-e", "sh", "-c", 'cat "$0"; exec sleep 600',
                              direct_pictures["listing"]],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        def mapped():
            event = conn.poll_for_event()
            while event is not None:
                if isinstance(event, xp.MapNotifyEvent):
                    return event.window
                event = conn.poll_for_event()
            return None
        window = wait_for_client(mapped, xterm, "xterm mapping its window")
        geometry = reply_of(conn, conn.core.GetGeometry(window), "the geometry of xterm's window")
        last = [None]

        def picture():
            image = reply_of(conn, conn.core.GetImage(xp.ImageFormat.ZPixmap, window, 0, 0,
                                                   geometry.width, geometry.height, 0xFFFFFFFF),
                          "the image of xterm's window").data.raw
            if deadline_condition is not None:
                return image if deadline_condition(image) else None
            # Drawn: two grabs in a row agree and hold more than the background.
            stable = image == last[0] and len(set(image[i:i + 4]
                                                  for i in range(0, len(image), 4))) > 1
            last[0] = image
            time.sleep(0.3)
            return image if stable else None
        return wait_for_client(picture, xterm, "xterm drawing the listing of /")
    finally:
        xterm.terminate()
        xterm.wait(timeout=30)


@pytest.mark.parametrize("options", MODES, ids=MODE_IDS)
def check_xterm_draws_through_the_proxy_as_directly(open_server, proxies, options):
    conn = xcffib.connect(display=open_server.name)
    try:
        if "picture" not in direct_pictures:
            direct_pictures["picture"] = xterm_picture(open_server, open_server.client_env(),
                                                       conn)
        expected = direct_pictures["picture"]
        proxy = proxies(open_server, options)
        got = xterm_picture(open_server, proxy.env, conn, lambda image: image == expected)
        assert got == expected
    finally:
        conn.disconnect()


# The client of the pipelining test, run apart so that a stalled proxy can be left behind: it
# maps a 100x100 window at the root's corner (background None: the desktop shows through), writes
# every GetImage in one go, then reads the replies, saying how many it has after each 100, and
# at the end whether every image had the size its depth's pixmap format gives.
PIPELINING_CLIENT = r"""
import sys
import xcffib
import xcffib.xproto as xp

count = int(sys.argv[1])
conn = xcffib.connect()
screen = conn.get_setup().roots[0]
window = conn.generate_id()
conn.core.CreateWindow(screen.root_depth, window, screen.root, 0, 0, 100, 100, 0,
                       xp.WindowClass.InputOutput, screen.root_visual, 0, [])
conn.core.MapWindow(window)
conn.core.GetInputFocus().reply()
cookies = [conn.core.GetImage(xp.ImageFormat.ZPixmap, window, 0, 0, 100, 100, 0xFFFFFFFF)
           for _ in range(count)]
conn.flush()
setup_format = next(f for f in conn.get_setup().pixmap_formats if f.depth == screen.root_depth)
pad = setup_format.scanline_pad
expected = (100 * setup_format.bits_per_pixel + pad - 1) // pad * pad // 8 * 100
sizes = set()
for done, cookie in enumerate(cookies, 1):
    sizes.add(len(cookie.reply().data.raw))
    if done % 100 == 0 or done == count:
        print(done, flush=True)
print("sizes", "right" if sizes == {expected} else sorted(sizes), flush=True)
conn.disconnect()
"""
PIPELINED_IMAGES = 2000


# A proxy that stops reading its clients once the link is drained (selecting on the server
# link alone until some later message comes from the server) leaves the replies stopped here.
@pytest.mark.parametrize("options", [(), ("-nodelta",)], ids=["defaults", "nodelta"])
def check_pipelined_images_all_come_back(open_server, proxies, options):
    proxy = proxies(open_server, options)
    client = subprocess.Popen(["/usr/bin/python3", "-c", PIPELINING_CLIENT, str(PIPELINED_IMAGES)],
                              env=proxy.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = []
    try:
        # A stalled link answers nothing more: the test fails once no reply has come for a
        # quarter of a client deadline (a hundred replies take a tenth of a second), instead
        # of waiting for the peer file's bound.
        last_progress = time.monotonic()
        pending = b""
        while True:
            if select.select([client.stdout], [], [], 1.0)[0]:
                piece = os.read(client.stdout.fileno(), 4096)
                if not piece:
                    break
                pending += piece
                *complete, pending = pending.split(b"\n")
                lines += [line.decode() for line in complete]
                last_progress = time.monotonic()
            elif time.monotonic() - last_progress > CLIENT_DEADLINE / 4:
                replies = [line for line in lines if line.isdigit()]
                pytest.fail(f"the replies stopped after {replies[-1] if replies else 0} of "
                            f"{PIPELINED_IMAGES} pipelined GetImage (proxy options {options})")
        client.wait(timeout=CLIENT_DEADLINE)
        assert client.returncode == 0, client.stderr.read().decode(errors="replace")
        assert lines[-2:] == [str(PIPELINED_IMAGES), "sizes right"], lines[-3:]
        proxy.assert_running()
    finally:
        if client.poll() is None:
            client.kill()
            client.wait(timeout=30)
        client.stdout.close()
        client.stderr.close()


def check_killing_the_proxy_leaves_the_server_serving(open_server, proxies):
    proxy = proxies(open_server, ())
    own = xcffib.connect(display=proxy.name)
    output = tempfile.TemporaryFile()
    clients = [subprocess.Popen(["x11perf", "-putimage100", "-repeat", "1", "-time", "60"],
                                env=proxy.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL),
               subprocess.Popen(["xlsfonts", "-lll", "-fn", LARGE_FONTS], env=proxy.env,
                                stdout=output, stderr=subprocess.DEVNULL)]
    try:
        # x11perf has its window and xlsfonts is listing: the server is busy with the
        # proxy's clients, and the proxy still answers one of its own.
        root = own.get_setup().roots[0].root
        wait_for_client(lambda: reply_of(own, own.core.QueryTree(root),
                                      "the root's children, through the proxy"
                                      ).children_len > 0, clients[0], "x11perf's window")
        wait_for_client(lambda: os.fstat(output.fileno()).st_size > 65536, clients[1],
                        "xlsfonts listing")
        assert all(client.poll() is None for client in clients)
        proxy.kill()
        for client in clients:
            client.wait(timeout=CLIENT_DEADLINE)
        info = run(["xdpyinfo"], open_server.client_env()).decode()
        assert "number of screens:    1" in info
        assert UTF8_FONT.encode() in run(["xlsfonts", "-fn", UTF8_FONT],
                                         open_server.client_env()).split()
    finally:
        output.close()
        own.disconnect()
        for client in clients:
            if client.poll() is None:
                client.kill()
                client.wait(timeout=30)


# A proxied client's 100-byte value on its own top-level window, which a direct client reads
# once the client has read it back through the proxy.
TOP_LEVEL_CLIENT = r"""
import sys
import xcffib
import xcffib.xproto as xp

conn = xcffib.connect()
screen = conn.get_setup().roots[0]
window = conn.generate_id()
conn.core.CreateWindow(screen.root_depth, window, screen.root, 0, 0, 60, 60, 0,
                       xp.WindowClass.InputOutput, screen.root_visual, 0, [])
atom = conn.core.InternAtom(False, 11, b"LBX_TOPLEVEL").reply().atom
value = bytes(33 + i % 94 for i in range(100))
conn.core.ChangeProperty(xp.PropMode.Replace, window, atom, xp.Atom.STRING, 8, len(value), value)
back = conn.core.GetProperty(False, window, atom, 0, 0, 100).reply().value.raw
print(window, atom, "right" if back == value else back, flush=True)
sys.stdin.read()
"""


def check_a_top_levels_properties_read_the_same_directly(open_server, proxies):
    proxy = proxies(open_server, ())
    direct = xcffib.connect(display=open_server.name)
    client = subprocess.Popen(["/usr/bin/python3", "-c", TOP_LEVEL_CLIENT], env=proxy.env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    root = direct.get_setup().roots[0].root
    before = set(reply_of(direct, direct.core.QueryTree(root), "the root's children").children)
    logo = subprocess.Popen(["xlogo", "-geometry", "80x80+10+10"], env=proxy.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        if not select.select([client.stdout], [], [], ANSWER_SECONDS)[0]:
            pytest.fail(f"no line within {ANSWER_SECONDS} s from the proxied client that sets "
                        "and reads back its property")
        window, atom, read_back = client.stdout.readline().decode().split()
        assert read_back == "right"
        value = reply_of(direct, direct.core.GetProperty(False, int(window), int(atom), 0, 0, 100),
                      "the proxied client's property, read directly")
        assert value.value.raw == bytes(33 + i % 94 for i in range(100))

        # xlogo's top-level: its WM_COMMAND and WM_NAME, and the frame's title from them.
        entry = wait_for_titled(open_server, "xlogo")
        assert entry is not None

        def logo_window():
            for child in reply_of(direct, direct.core.QueryTree(root),
                               "the root's children").children:
                if child in before:
                    continue
                command = reply_of(direct, direct.core.GetProperty(False, child,
                                                                xp.Atom.WM_COMMAND, 0, 0, 100),
                                "a top-level's WM_COMMAND")
                if command.value_len:
                    return child, command.value.raw
            return None
        window, command = wait_for_client(logo_window, logo, "xlogo's WM_COMMAND")
        assert command == b"xlogo\0-geometry\080x80+10+10\0"
        name = reply_of(direct, direct.core.GetProperty(False, window, xp.Atom.WM_NAME, 0, 0, 100),
                     "xlogo's WM_NAME")
        assert name.value.raw == b"xlogo"
        proxy.assert_running()
    finally:
        for process in (client, logo):
            process.kill()
            process.wait(timeout=30)
        client.stdin.close()
        client.stdout.close()
        client.stderr.close()
        logo.stderr.close()
        direct.disconnect()


# A proxied client's two values (100 and 1000 bytes) on a child window that selects
# PropertyChange, read back with 4 GetProperty written at once: each reply's position and
# whether it is right, as it comes.
PIPELINED_PROPERTIES_CLIENT = r"""
import xcffib
import xcffib.xproto as xp

conn = xcffib.connect()
screen = conn.get_setup().roots[0]
top, child = conn.generate_id(), conn.generate_id()
conn.core.CreateWindow(screen.root_depth, top, screen.root, 0, 0, 60, 60, 0,
                       xp.WindowClass.InputOutput, screen.root_visual, 0, [])
conn.core.CreateWindow(screen.root_depth, child, top, 0, 0, 10, 10, 0,
                       xp.WindowClass.InputOutput, screen.root_visual, xp.CW.EventMask,
                       [xp.EventMask.PropertyChange])
atoms = [conn.core.InternAtom(False, 5, name).reply().atom for name in (b"LBX_A", b"LBX_B")]
values = [bytes(33 + i % 90 for i in range(100)), bytes(40 + i % 80 for i in range(1000))]
for atom, value in zip(atoms, values):
    conn.core.ChangeProperty(xp.PropMode.Replace, child, atom, xp.Atom.STRING, 8, len(value),
                             value)
conn.core.GetInputFocus().reply()
cookies = [conn.core.GetProperty(False, child, atom, 0, 0, 1000) for atom in atoms * 2]
conn.flush()
for i, cookie in enumerate(cookies):
    print(i, "right" if cookie.reply().value.raw == values[i % 2] else "wrong", flush=True)
conn.disconnect()
"""


@pytest.mark.parametrize("options", [(), ("-nodelta",)], ids=["defaults", "nodelta"])
def check_pipelined_reads_of_held_properties_all_come_back(open_server, proxies, options):
    proxy = proxies(open_server, options)
    done = subprocess.run(["/usr/bin/python3", "-c", PIPELINED_PROPERTIES_CLIENT], env=proxy.env,
                          capture_output=True, timeout=CLIENT_DEADLINE)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    assert done.stdout.decode().split("\n") == ["0 right", "1 right", "2 right", "3 right", ""]
    # Another client of the proxy is served afterwards.
    run(["xprop", "-root", "-f", "LBX_AFTER", "8s", "-set", "LBX_AFTER", "served"], proxy.env)
    assert run(["xprop", "-root", "LBX_AFTER"], proxy.env) == b'LBX_AFTER(STRING) = "served"\n'
    run(["xprop", "-root", "-remove", "LBX_AFTER"], open_server.client_env())
    proxy.assert_running()


# The largest request the server takes, in bytes.
MAXIMUM_REQUEST = 4194300


class ScriptedClient:
    """A raw X client (RawClient) of the proxy whose every wait ends within ANSWER_SECONDS,
    failing with what it waited for."""

    def __init__(self, display, name):
        from test_connection_setup import RawClient
        self.name = name
        self.raw = self.waiting("its connection", RawClient, display)
        self.raw.sock.settimeout(ANSWER_SECONDS)
        self.info = self.waiting("its set-up", self.raw.setup)
        self.screen = self.info["screens"][0]
        self.rid_base = self.info["rid_base"]

    def waiting(self, what, call, *args):
        try:
            return call(*args)
        except socket.timeout:
            pytest.fail(f"{self.name}: no answer within {ANSWER_SECONDS} s for {what}"
                        f"{proxies_gone()}")
        except (OSError, EOFError) as error:
            pytest.fail(f"{self.name}: {type(error).__name__} ({error}) waiting for {what}"
                        f"{proxies_gone()}")

    def request(self, major, data=b"", detail=0):
        self.raw.request(major, data, detail)

    def answer(self, what):
        return self.waiting(what, self.raw.next_answer)

    def enable_big_requests(self):
        self.request(98, struct.pack("<H2x", 12) + b"BIG-REQUESTS")
        answer = self.answer("QueryExtension BIG-REQUESTS")
        assert answer[0] == 1 and answer[8] == 1, answer
        self.request(answer[9])
        answer = self.answer("BigReqEnable")
        assert struct.unpack_from("<I", answer, 8)[0] * 4 == MAXIMUM_REQUEST

    def end(self, seconds):
        """Reads until the connection ends; (errors, replies) read meanwhile, or None when
        it has not ended within seconds."""
        errors, replies, pending = [], 0, b""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.raw.sock], [], [], left)[0]:
                return None
            try:
                chunk = self.raw.sock.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                return errors, replies
            messages, pending = take_messages(pending + chunk)
            for message in messages:
                if message[0] == 0:
                    errors.append(message[1])
                replies += message[0] == 1

    def close(self):
        self.raw.close()


def take_messages(pending):
    """The whole replies, errors and events at the start of pending (a little-endian client's
    input), and the bytes after them."""
    messages = []
    while len(pending) >= 32:
        size = 32 + (4 * struct.unpack_from("<I", pending, 4)[0] if pending[0] == 1 else 0)
        if len(pending) < size:
            break
        messages.append(pending[:size])
        pending = pending[size:]
    return messages, pending


def new_client_served(proxy, what):
    newcomer = ScriptedClient(proxy.display, what)
    try:
        newcomer.request(43)
        answer = newcomer.answer("its GetInputFocus")
        assert answer[0] == 1, f"{what}: error {answer[1]} to its GetInputFocus"
    finally:
        newcomer.close()


def put_image_big_form(drawable, gc, width, height, depth, pixels, extra=b""):
    """A ZPixmap PutImage in big-request form (its 16-bit length 0, then the 32-bit one)."""
    fields = struct.pack("<IIHHhhBB2x", drawable, gc, width, height, 0, 0, 0, depth) + pixels
    return struct.pack("<BBHI", 72, 2, 0, 2 + len(fields) // 4 + len(extra) // 4) + fields + extra


def over_limit_put_image(display, over, name="the offender"):
    """A client of the display that enables BIG-REQUESTS and writes a PutImage `over` bytes
    longer than the server takes, then GetInputFocus; returns its ScriptedClient. The proxy
    may close it while it writes."""
    client = ScriptedClient(display, name)
    client.enable_big_requests()
    gc = client.rid_base | 1
    root = client.screen["root"]
    client.request(55, struct.pack("<III", gc, root, 0))
    total = MAXIMUM_REQUEST + over
    head = put_image_big_form(root, gc, 1025, 1023, client.screen["root_depth"], b"")[:28]
    head = head[:4] + struct.pack("<I", total // 4) + head[8:]
    try:
        client.raw.sock.sendall(head + b"\x55" * (total - len(head)))
        client.request(43)
    except (BrokenPipeError, ConnectionResetError):
        pass
    return client


def check_an_over_limit_request_ends_only_its_client(open_server, proxies):
    proxy = proxies(open_server, ())
    bystander = xcffib.connect(display=proxy.name)
    try:
        reply_of(bystander, bystander.core.GetInputFocus(), "the bystander's GetInputFocus")
        offender = over_limit_put_image(proxy.display, 28)
        try:
            # The offender is closed through the link: its connection ends, nothing answered.
            assert offender.end(ANSWER_SECONDS) == ([], 0), \
                f"the offender's connection did not end within {ANSWER_SECONDS} s" \
                f"{proxies_gone()}"
        finally:
            offender.close()
        reply_of(bystander, bystander.core.GetInputFocus(),
                 "the bystander's GetInputFocus after the offender's end")
        assert b"number of screens:    1" in run(["xdpyinfo"], proxy.env)
        proxy.assert_running()
        assert "sent a request of 4194328 bytes" in open_server.log()
    finally:
        bystander.disconnect()


# The picture of the big image test: 1024 x 1023 pixels of depth 24, each run's shifted by
# some pixels so that no run finds another's image.
BIG_IMAGE = (1024, 1023)
BIG_IMAGE_BASE = array.array("I", ((i * 2654435761) & 0xFFFFFF
                                   for i in range(BIG_IMAGE[0] * BIG_IMAGE[1]))).tobytes()


def big_image_pixels(run_index, bpp):
    """The run's ZPixmap data at bpp 32 or 24 (1024 pixels make rows that need no pad)."""
    shift = 4 * 997 * (run_index + 1)
    pixels = BIG_IMAGE_BASE[shift:] + BIG_IMAGE_BASE[:shift]
    if bpp == 32:
        return pixels
    assert bpp == 24
    packed = bytearray(3 * (len(pixels) // 4))
    for k in range(3):
        packed[k::3] = pixels[k::4]
    return bytes(packed)


class BusyClient(threading.Thread):
    """A client of the proxy doing a GetInputFocus round trip every 20 ms until stopped: the
    proxy's other clients' big requests then go in large-request pieces."""

    def __init__(self, display):
        super().__init__(daemon=True)
        self.client = ScriptedClient(display, "the busy client")
        self.stop = threading.Event()
        self.trips = 0
        self.failure = None

    def run(self):
        try:
            while not self.stop.wait(0.02):
                self.client.request(43)
                answer = self.client.raw.next_answer()
                if answer[0] != 1:
                    self.failure = f"error {answer[1]} to GetInputFocus"
                    return
                self.trips += 1
        except OSError as error:
            self.failure = f"{type(error).__name__}: {error}"

    def finish(self):
        self.stop.set()
        self.join(ANSWER_SECONDS)
        self.client.close()
        assert not self.is_alive(), f"the busy client's round trip did not end{proxies_gone()}"
        assert self.failure is None, f"the busy client: {self.failure}{proxies_gone()}"


def put_big_image(proxy, direct, run_index):
    """One run: a client of the proxy puts the big image in 64 KB writes 10 ms apart, then
    asks GetInputFocus; the image is read back directly. The failures found, or []."""
    width, height = BIG_IMAGE
    client = ScriptedClient(proxy.display, f"the image client of run {run_index}")
    try:
        bpp = next(f[1] for f in client.info["pixmap_formats"] if f[0] == 24)
        pixels = big_image_pixels(run_index, bpp)
        client.enable_big_requests()
        pixmap, gc = client.rid_base | 1, client.rid_base | 2
        client.request(53, struct.pack("<IIHH", pixmap, client.screen["root"], width, height),
                       detail=24)
        client.request(55, struct.pack("<III", gc, pixmap, 0))
        request = put_image_big_form(pixmap, gc, width, height, 24, pixels)
        for start in range(0, len(request), 65536):
            if start:
                time.sleep(0.01)  # the client's pace
            client.raw.sock.sendall(request[start:start + 65536])
        client.request(43)
        answer = client.answer("GetInputFocus after the big PutImage")
        if answer[0] != 1:
            value = struct.unpack_from("<I", answer, 4)[0]
            return [f"run {run_index}: error {answer[1]} (value {value:#x}, major "
                    f"{answer[10]}) instead of the GetInputFocus reply"]
        got = reply_of(direct, direct.core.GetImage(xp.ImageFormat.ZPixmap, pixmap, 0, 0, width,
                                                    height, 0xFFFFFFFF),
                       f"the image of run {run_index}, read directly").data.raw
        if not same_pixels(got, pixels, bpp):
            return [f"run {run_index}: the image read back is not the one put"]
        return []
    finally:
        client.close()


@pytest.mark.parametrize("options", [("-nocomp",), ()], ids=["nocomp", "defaults"])
def check_big_images_in_pieces_beside_a_busy_client(open_server, proxies, options):
    proxy = proxies(open_server, options)
    direct = xcffib.connect(display=open_server.name)
    busy = BusyClient(proxy.display)
    busy.start()
    failures = []
    try:
        for run_index in range(6):
            failures += put_big_image(proxy, direct, run_index)
    finally:
        busy.finish()
        direct.disconnect()
    assert busy.trips > 0
    assert failures == []
    proxy.assert_running()


def answered_or_ended(client, seconds):
    """Whether the client's connection brings an answer or its end within seconds."""
    return bool(select.select([client.raw.sock], [], [], seconds)[0])


def check_a_spoilt_big_request_leaves_no_client_waiting(open_server, proxies):
    """A PutImage in big-request form small enough for a 16-bit length: the proxy forwards it
    with length 0 and without its 32-bit length, and the server takes the pixmap's id for the
    length, far more than the server reads. The client that sent it ends; the bytes that
    length announces never come, and every other client of the proxy, the one there before
    and one that comes after, is served or sees its connection end within 15 s."""
    proxy = proxies(open_server, ())
    bystander = ScriptedClient(proxy.display, "the bystander")
    sender = ScriptedClient(proxy.display, "the sender")
    newcomer = None
    try:
        sender.enable_big_requests()
        pixmap, gc = sender.rid_base | 1, sender.rid_base | 2
        assert pixmap * 4 > MAXIMUM_REQUEST
        sender.request(53, struct.pack("<IIHH", pixmap, sender.screen["root"], 64, 64),
                       detail=24)
        sender.request(55, struct.pack("<III", gc, pixmap, 0))
        bpp = next(f[1] for f in sender.info["pixmap_formats"] if f[0] == 24)
        pixels = bytes(range(256)) * (64 * 64 * bpp // 8 // 256)  # 64 x 64 pixels
        sender.raw.sock.sendall(put_image_big_form(pixmap, gc, 64, 64, 24, pixels))
        sender.request(43)
        assert answered_or_ended(sender, 15), "the sender neither answered nor ended in 15 s"
        bystander.request(43)
        assert answered_or_ended(bystander, 15), \
            "the bystander's GetInputFocus neither answered nor ended in 15 s"
        # A new client is set up, or finds its connection ended or refused (the proxy goes
        # with its link).
        from test_connection_setup import RawClient
        try:
            newcomer = RawClient(proxy.display)
            newcomer.send_prefix()
        except (ConnectionRefusedError, ConnectionResetError, BrokenPipeError):
            pass
        else:
            assert select.select([newcomer.sock], [], [], 15)[0], \
                "a new client of the proxy neither set up nor ended in 15 s"
        assert "of a refused request for 10 s: the link is closed" in open_server.log()
        # The server still serves.
        assert b"number of screens:    1" in run(["xdpyinfo"], open_server.client_env())
    finally:
        sender.close()
        bystander.close()
        if newcomer is not None:
            newcomer.close()


# A proxied client that enables BIG-REQUESTS and makes a window, then takes commands on its
# input: "set SIZE" sets a SIZE-byte value on the window with ChangeProperty (in big-request
# form: it is longer than a 16-bit length says) and "trip" does nothing more. Each ends with a
# round trip, and its line says the atom set (or 0), or the error that answered the change.
# The change is checked before anything else is sent.
LARGE_PROPERTY_CLIENT = r"""
import sys
import xcffib
import xcffib.xproto as xp

conn = xcffib.connect()
screen = conn.get_setup().roots[0]
print(conn.get_maximum_request_length(), flush=True)
window = conn.generate_id()
conn.core.CreateWindow(screen.root_depth, window, screen.root, 0, 0, 40, 40, 0,
                       xp.WindowClass.InputOutput, screen.root_visual, 0, [])
print(window, flush=True)
for line in sys.stdin:
    words = line.split()
    atom = 0
    try:
        if words[0] == "set":
            size = int(words[1])
            name = b"LBX_LARGE_%d" % size
            atom = conn.core.InternAtom(False, len(name), name).reply().atom
            conn.core.ChangePropertyChecked(xp.PropMode.Replace, window, atom, xp.Atom.STRING,
                                            8, size,
                                            bytes((i * 7 + size) % 251 for i in range(size))
                                            ).check()
        conn.core.GetInputFocus().reply()
    except xcffib.XcffibException as error:
        print(type(error).__name__, flush=True)
        continue
    print(atom, flush=True)
"""
LARGE_PROPERTY_SIZES = (262200, 1048576)
LARGE_PROPERTY_SECONDS = 15


def line_within(process, seconds, what):
    """The next line the process writes, waited for at most seconds (its output is read
    unbuffered: nothing it wrote waits in a buffer that select does not see)."""
    if not select.select([process.stdout], [], [], seconds)[0]:
        process.kill()
        process.wait(timeout=30)
        pytest.fail(f"no line within {seconds} s from the proxied client: {what} (it wrote: "
                    f"{process.stderr.read().decode(errors='replace')!r})")
    line = process.stdout.readline().decode()
    if not line:
        pytest.fail(f"the proxied client ended before {what}: "
                    f"{process.stderr.read().decode(errors='replace')}")
    return line.strip()


# A proxy answers BadAlloc itself (the server sends no error) to a value that does not fit its
# tag cache (1 MB by default): the large-value test gives it one that holds every value, so
# that only the server can fail it.
LARGE_TAG_CACHE = ("-tagcachesize", "16000000")


def start_owner(proxy, script, *args):
    """A python3 client running script with args through the proxy, its pipes open."""
    return subprocess.Popen(["/usr/bin/python3", "-c", script, *args], env=proxy.env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, bufsize=0)


def end_owner(owner):
    owner.kill()
    owner.wait(timeout=30)
    for stream in (owner.stdin, owner.stdout, owner.stderr):
        stream.close()


@pytest.mark.parametrize("options", [(), ("-nocomp",)], ids=["defaults", "nocomp"])
def check_large_properties_set_through_the_proxy_read_back_whole(open_server, proxies, options):
    """A value over 256 KB set through the proxy comes to the server whole: a direct reader
    gets it within 15 s, and the proxy's clients, the owner and a new one, are served."""
    proxy = proxies(open_server, options + LARGE_TAG_CACHE)
    direct = xcffib.connect(display=open_server.name)
    owner = start_owner(proxy, LARGE_PROPERTY_CLIENT)
    try:
        maximum = int(line_within(owner, ANSWER_SECONDS, "its maximum request length"))
        assert maximum * 4 > 24 + max(LARGE_PROPERTY_SIZES), "no big requests through the proxy"
        window = int(line_within(owner, ANSWER_SECONDS, "its window"))
        for size in LARGE_PROPERTY_SIZES:
            owner.stdin.write(f"set {size}\n".encode())
            line = line_within(owner, LARGE_PROPERTY_SECONDS, f"its {size}-byte value set")
            assert line.isdigit(), f"the {size}-byte value: {line}"
            atom = int(line)
            value = reply_of(direct, direct.core.GetProperty(False, window, atom, xp.Atom.STRING,
                                                             0, size // 4 + 1),
                             f"the {size}-byte value, read directly", LARGE_PROPERTY_SECONDS)
            assert (value.format, value.type, value.bytes_after, value.value_len) == \
                (8, xp.Atom.STRING, 0, size)
            assert value.value.raw == bytes((i * 7 + size) % 251 for i in range(size)), size
            owner.stdin.write(b"trip\n")
            assert line_within(owner, LARGE_PROPERTY_SECONDS,
                               f"its round trip after the {size}-byte value") == "0"
            new_client_served(proxy, f"a new client after the {size}-byte value")
        proxy.assert_running()
    finally:
        end_owner(owner)
        direct.disconnect()


# A proxied client that, round after round, makes a top-level window selecting PropertyChange,
# sets a value of SIZE bytes (format 32) on it and sends nothing more until the PropertyNotify
# of the change comes: each round's line says "arrived", or "none" when none came within
# SECONDS. The proxy keeps an event it reads before its client's next request for the value,
# until that client sends again: a client waiting for the event waits for ever.
PROPERTY_NOTIFY_CLIENT = r"""
import select
import sys
import time
import xcffib
import xcffib.xproto as xp

size, rounds, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
conn = xcffib.connect()
screen = conn.get_setup().roots[0]
atom = conn.core.InternAtom(False, 12, b"_NET_WM_ICON").reply().atom
value = bytes((i * 7 + size) % 251 for i in range(size))
for _ in range(rounds):
    window = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, window, screen.root, 0, 0, 48, 48, 0,
                           xp.WindowClass.InputOutput, screen.root_visual, xp.CW.EventMask,
                           [xp.EventMask.PropertyChange])
    conn.core.GetInputFocus().reply()
    conn.core.ChangeProperty(xp.PropMode.Replace, window, atom, xp.Atom.CARDINAL, 32, size // 4,
                             value)
    conn.flush()
    deadline = time.monotonic() + seconds
    arrived = False
    while not arrived and time.monotonic() < deadline:
        select.select([conn.get_file_descriptor()], [], [], max(0, deadline - time.monotonic()))
        event = conn.poll_for_event()
        while event is not None and not arrived:
            arrived = (isinstance(event, xp.PropertyNotifyEvent) and event.window == window
                       and event.atom == atom and event.state == xp.Property.NewValue)
            event = conn.poll_for_event()
    print("arrived" if arrived else "none", flush=True)
    conn.core.DestroyWindow(window)
conn.disconnect()
"""
NOTIFY_ROUNDS = 5
NOTIFY_SECONDS = 5


@pytest.mark.parametrize("size", [5000, 216680])
def check_a_proxied_clients_property_notify_on_its_top_level_arrives(open_server, proxies, size):
    proxy = proxies(open_server, ())
    done = subprocess.run(["/usr/bin/python3", "-c", PROPERTY_NOTIFY_CLIENT, str(size),
                           str(NOTIFY_ROUNDS), str(NOTIFY_SECONDS)],
                          env=proxy.env, capture_output=True, timeout=CLIENT_DEADLINE)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    assert done.stdout.decode().split() == ["arrived"] * NOTIFY_ROUNDS, \
        f"PropertyNotify of {size}-byte values within {NOTIFY_SECONDS} s{proxies_gone()}"
    proxy.assert_running()


# A proxied client that sets COUNT values of SIZE bytes on a child window of its top-level,
# then writes the child's id and the atoms and stays (its windows with it) until its input
# ends.
CHILD_VALUES_CLIENT = r"""
import sys
import xcffib
import xcffib.xproto as xp

count, size = int(sys.argv[1]), int(sys.argv[2])
conn = xcffib.connect()
screen = conn.get_setup().roots[0]
top, child = conn.generate_id(), conn.generate_id()
conn.core.CreateWindow(screen.root_depth, top, screen.root, 0, 0, 60, 60, 0,
                       xp.WindowClass.InputOutput, screen.root_visual, 0, [])
conn.core.CreateWindow(screen.root_depth, child, top, 0, 0, 10, 10, 0,
                       xp.WindowClass.InputOutput, screen.root_visual, 0, [])
names = [b"LBX_CHILD_%d" % i for i in range(count)]
atoms = [conn.core.InternAtom(False, len(name), name).reply().atom for name in names]
for index, atom in enumerate(atoms):
    value = bytes((i * 7 + index) % 251 for i in range(size))
    conn.core.ChangeProperty(xp.PropMode.Replace, child, atom, xp.Atom.STRING, 8, size, value)
conn.core.GetInputFocus().reply()
print(child, *atoms, flush=True)
sys.stdin.read()
"""
CHILD_VALUES = (40, 40000)  # together they overflow the proxy's default tag cache


def check_values_on_a_child_window_read_back_whole_directly(open_server, proxies):
    """The proxy keeps a value set through it only in its tag cache, which drops the oldest
    when it fills: every value must have come to the server by the time it is read."""
    proxy = proxies(open_server, ())
    count, size = CHILD_VALUES
    direct = xcffib.connect(display=open_server.name)
    owner = start_owner(proxy, CHILD_VALUES_CLIENT, str(count), str(size))
    try:
        child, *atoms = (int(word) for word in
                         line_within(owner, ANSWER_SECONDS, "its child and atoms").split())
        wrong = []
        for index, atom in enumerate(atoms):
            value = reply_of(direct, direct.core.GetProperty(False, child, atom, xp.Atom.STRING,
                                                             0, size // 4 + 1),
                             f"value {index} of the child, read directly")
            if value.value.raw != bytes((i * 7 + index) % 251 for i in range(size)):
                wrong.append((index, value.value_len))
        assert wrong == [], f"{len(wrong)} of {count} values not whole (index, length)"
        proxy.assert_running()
    finally:
        end_owner(owner)
        direct.disconnect()



# A proxied client (python-xlib, which writes what it has buffered only when it waits for an
# answer) that maps 2 top-levels with 2 children each and sets COUNT values of SIZE bytes round
# robin on the 6 windows in one go (every ChangeProperty, then one round trip), as Xlib programs
# do; it writes each value's window and atom, then, on a line of input, reads the values back
# through the proxy, writing "INDEX right" (or what it got) as each comes.
SPREAD_VALUES_CLIENT = r"""
import sys
from Xlib import X, Xatom, display

count, size = int(sys.argv[1]), int(sys.argv[2])
conn = display.Display()
screen = conn.screen()
windows = []
for top_index in range(2):
    top = screen.root.create_window(70 * top_index, 0, 60, 60, 0, screen.root_depth)
    windows.append(top)
    for child_index in range(2):
        child = top.create_window(20 * child_index, 0, 10, 10, 0, screen.root_depth)
        child.map()
        windows.append(child)
    top.map()
atoms = [conn.intern_atom("LBX_SPREAD_%d" % i) for i in range(count)]
placed = [(windows[index % len(windows)], atom) for index, atom in enumerate(atoms)]
for index, (window, atom) in enumerate(placed):
    window.change_property(atom, Xatom.STRING, 8,
                           bytes((i * 7 + index) % 251 for i in range(size)))
conn.get_input_focus()
print(" ".join(f"{window.id}:{atom}" for window, atom in placed), flush=True)
sys.stdin.readline()
for index, (window, atom) in enumerate(placed):
    got = window.get_property(atom, Xatom.STRING, 0, size // 4 + 1)
    value = bytes((i * 7 + index) % 251 for i in range(size))
    print(index, "right" if got is not None and (got.bytes_after, bytes(got.value)) == (0, value)
          else f"wrong:{got and got.bytes_after}:{got and len(got.value)}", flush=True)
sys.stdin.read()
"""


def values_read_back(proxy, owner, count, what):
    """Tells the owner to read its values back through the proxy and checks each line: every
    value right, each within ANSWER_SECONDS."""
    owner.stdin.write(b"read\n")
    for index in range(count):
        line = line_within(owner, ANSWER_SECONDS, f"value {index} of {count}, read back through "
                           f"the proxy ({what}){proxies_gone()}")
        assert line == f"{index} right", f"value {index} of {count} ({what}): {line}"


# Tag caches that hold fewer values of CHILD_VALUES than its 40: the proxy gives the oldest up as
# it fills, and stops reading its clients for good when a reply brings a tag that does not fit
# beside what it holds.
SMALL_TAG_CACHES = [(100000, ()), (200000, ()), (200000, ("-nocomp",)), (500000, ())]


@pytest.mark.parametrize("cache, options", SMALL_TAG_CACHES,
                         ids=[f"{cache}{'-'.join(('',) + options)}"
                              for cache, options in SMALL_TAG_CACHES])
def check_values_set_at_once_read_back_through_a_small_tag_cache(open_server, proxies, cache,
                                                                  options):
    """40 values of 40,000 B set in one go on 2 mapped top-levels and their 4 children through a
    proxy whose tag cache holds a few of them: a direct client reads each right, then the owner
    reads each back whole through the proxy, and a new client of the proxy is served after."""
    proxy = proxies(open_server, options + ("-tagcachesize", str(cache)))
    count, size = CHILD_VALUES
    direct = xcffib.connect(display=open_server.name)
    owner = start_owner(proxy, SPREAD_VALUES_CLIENT, str(count), str(size))
    try:
        placed = [tuple(int(word) for word in pair.split(":")) for pair in
                  line_within(owner, ANSWER_SECONDS, "its windows and atoms").split()]
        assert len(placed) == count
        for index, (window, atom) in enumerate(placed):
            value = reply_of(direct, direct.core.GetProperty(False, window, atom, xp.Atom.STRING,
                                                             0, size // 4 + 1),
                             f"value {index}, read directly")
            assert value.value.raw == bytes((i * 7 + index) % 251 for i in range(size)), index
        values_read_back(proxy, owner, count, f"-tagcachesize {cache}")
        new_client_served(proxy, "a new client after the reads")
        proxy.assert_running()
    finally:
        end_owner(owner)
        direct.disconnect()


# Values from 1 B to 3 MB: some fit a small tag cache beside others, some fill it alone, some
# are larger than it (the proxy sends those and gives them up at once).
RANGE_SIZES = (1, 100, 1000, 5000, 10000, 25000, 50000, 100000, 150000, 250000, 500000,
               1000000, 2000000, 3000000)

# A proxied client that makes a window and, when told "set", sets the RANGE_SIZES values on it
# in one go, writing the indexes of those refused (the proxy answers BadAlloc itself to a value
# larger than its cache, and may still pass it on); then, on "read", reads each value twice in
# a row through the proxy, writing "INDEX DIGEST" (the SHA-256 of the value, or "none") after
# each read. Its first line is its window and the atoms.
RANGE_VALUES_CLIENT = r"""
import hashlib
import sys
import xcffib
import xcffib.xproto as xp

sizes = [int(word) for word in sys.argv[1].split(",")]
conn = xcffib.connect()
screen = conn.get_setup().roots[0]
window = conn.generate_id()
conn.core.CreateWindow(screen.root_depth, window, screen.root, 0, 0, 40, 40, 0,
                       xp.WindowClass.InputOutput, screen.root_visual, 0, [])
conn.core.MapWindow(window)
names = [b"LBX_RANGE_%d" % i for i in range(len(sizes))]
atoms = [conn.core.InternAtom(False, len(name), name).reply().atom for name in names]
conn.core.GetInputFocus().reply()
print(window, *atoms, flush=True)
for line in sys.stdin:
    if line.strip() == "set":
        cookies = [conn.core.ChangePropertyChecked(
                       xp.PropMode.Replace, window, atom, xp.Atom.STRING, 8, size,
                       bytes((i * 7 + index) % 251 for i in range(size)))
                   for index, (atom, size) in enumerate(zip(atoms, sizes))]
        refused = []
        for index, cookie in enumerate(cookies):
            try:
                cookie.check()
            except xcffib.XcffibException:
                refused.append(index)
        print("set", *refused, flush=True)
    elif line.strip() == "read":
        for index, (atom, size) in enumerate(zip(atoms, sizes)):
            for _ in range(2):
                got = conn.core.GetProperty(False, window, atom, xp.Atom.STRING, 0,
                                            size // 4 + 1).reply()
                print(index, hashlib.sha256(got.value.raw).hexdigest() if got.type else "none",
                      flush=True)
"""


@pytest.mark.parametrize("cache", [200000, 300000])
@pytest.mark.parametrize("setter", ["direct", "proxied"])
def check_values_of_every_size_read_twice_through_a_small_tag_cache(open_server, proxies,
                                                                    cache, setter):
    """Values from 1 B to 3 MB on one window, set by a direct client or by the proxied owner,
    each read twice in a row by the owner through a proxy with a small tag cache: every read
    is answered within ANSWER_SECONDS with the value a direct client reads (the value set, but
    for one the proxy refused), and a new client of the proxy is served after."""
    proxy = proxies(open_server, ("-tagcachesize", str(cache)))
    direct = xcffib.connect(display=open_server.name)
    owner = start_owner(proxy, RANGE_VALUES_CLIENT, ",".join(map(str, RANGE_SIZES)))
    values = [bytes((i * 7 + index) % 251 for i in range(size))
              for index, size in enumerate(RANGE_SIZES)]
    try:
        window, *atoms = (int(word) for word in
                          line_within(owner, ANSWER_SECONDS, "its window and atoms").split())
        refused = set()
        if setter == "direct":
            for atom, value in zip(atoms, values):
                direct.core.ChangeProperty(xp.PropMode.Replace, window, atom, xp.Atom.STRING,
                                           8, len(value), value)
            reply_of(direct, direct.core.GetInputFocus(), "the direct setter's round trip")
        else:
            owner.stdin.write(b"set\n")
            done, *indexes = line_within(owner, 2 * ANSWER_SECONDS, "its values set").split()
            assert done == "set"
            refused = {int(index) for index in indexes}
            assert all(RANGE_SIZES[index] > cache for index in refused), \
                f"values within the tag cache refused: {sorted(refused)}"
        expected = []
        for index, (atom, value) in enumerate(zip(atoms, values)):
            got = reply_of(direct, direct.core.GetProperty(False, window, atom, xp.Atom.STRING, 0,
                                                           len(value) // 4 + 1),
                           f"the {len(value)}-byte value, read directly", LARGE_PROPERTY_SECONDS)
            if index not in refused:
                assert got.value.raw == value, f"the {len(value)}-byte value, read directly"
            expected.append(hashlib.sha256(got.value.raw).hexdigest() if got.type else "none")
        owner.stdin.write(b"read\n")
        for index, size in enumerate(RANGE_SIZES):
            for attempt in ("first", "second"):
                line = line_within(owner, ANSWER_SECONDS,
                                   f"the {attempt} read of the {size}-byte value{proxies_gone()}")
                assert line == f"{index} {expected[index]}", \
                    f"the {attempt} read of {size} B through the proxy differs from a direct read"
        new_client_served(proxy, "a new client after the reads")
        proxy.assert_running()
    finally:
        end_owner(owner)
        direct.disconnect()


def check_font_information_lists_through_a_small_tag_cache_as_directly(open_server, proxies):
    """The UTF-8 fixed fonts' information (some 260 KB each) lists through a proxy whose tag
    cache is smaller than one of them as directly, and the proxy answers xdpyinfo after."""
    proxy = proxies(open_server, ("-tagcachesize", "200000"))
    pattern = "-misc-fixed-medium-r-normal--13-*-iso10646-1"
    direct = run(["xlsfonts", "-lll", "-fn", pattern], open_server.client_env())
    assert direct.count(b"name:") >= 2
    try:
        listing = run(["xlsfonts", "-lll", "-fn", pattern], proxy.env, timeout=ANSWER_SECONDS)
    except subprocess.TimeoutExpired:
        pytest.fail(f"xlsfonts -lll through -tagcachesize 200000 did not end within "
                    f"{ANSWER_SECONDS} s{proxies_gone()}")
    assert listing == direct
    try:
        info = run(["xdpyinfo"], proxy.env, timeout=ANSWER_SECONDS).decode()
    except subprocess.TimeoutExpired:
        pytest.fail(f"no answer to xdpyinfo through the proxy within {ANSWER_SECONDS} s")
    assert "number of screens:    1" in info
    proxy.assert_running()


# Without the proxy one test says so; with it the checks above are the tests.
if AVAILABLE:
    test_clients_through_the_proxy = check_clients_through_the_proxy
    test_every_utf8_font_lists_as_directly = check_every_utf8_font_lists_as_directly
    test_xterm_draws_through_the_proxy_as_directly = \
        check_xterm_draws_through_the_proxy_as_directly
    test_pipelined_images_all_come_back = check_pipelined_images_all_come_back
    test_killing_the_proxy_leaves_the_server_serving = \
        check_killing_the_proxy_leaves_the_server_serving
    test_a_top_levels_properties_read_the_same_directly = \
        check_a_top_levels_properties_read_the_same_directly
    test_pipelined_reads_of_held_properties_all_come_back = \
        check_pipelined_reads_of_held_properties_all_come_back
    test_an_over_limit_request_ends_only_its_client = \
        check_an_over_limit_request_ends_only_its_client
    test_big_images_in_pieces_beside_a_busy_client = \
        check_big_images_in_pieces_beside_a_busy_client
    test_a_spoilt_big_request_leaves_no_client_waiting = \
        check_a_spoilt_big_request_leaves_no_client_waiting
    test_large_properties_set_through_the_proxy_read_back_whole = \
        check_large_properties_set_through_the_proxy_read_back_whole
    test_a_proxied_clients_property_notify_on_its_top_level_arrives = \
        check_a_proxied_clients_property_notify_on_its_top_level_arrives
    test_values_on_a_child_window_read_back_whole_directly = \
        check_values_on_a_child_window_read_back_whole_directly
    test_values_set_at_once_read_back_through_a_small_tag_cache = \
        check_values_set_at_once_read_back_through_a_small_tag_cache
    test_values_of_every_size_read_twice_through_a_small_tag_cache = \
        check_values_of_every_size_read_twice_through_a_small_tag_cache
    test_font_information_lists_through_a_small_tag_cache_as_directly = \
        check_font_information_lists_through_a_small_tag_cache_as_directly
else:
    def test_through_the_real_proxy():
        pytest.skip("TX_LBXPROXY names no LBX proxy: the tests through the real proxy are "
                    "skipped")
