"""The XDMCP client against a scripted display manager on 127.0.0.1 (no broadcasts)."""
import struct

import os
import socket
import subprocess

import pytest

from conftest import wait_for_client
from test_desktop import windows

from xdmcp_manager import (ACCEPT, ALIVE, DECLINE, FAILED, KEEPALIVE, MANAGE, QUERY, REFUSE,
                           REQUEST, UNWILLING, Manager, array8, packet)
from peer_helpers import receive

COOKIE = b"0123456789abcdef"


@pytest.fixture
def manager():
    m = Manager()
    yield m
    m.close()


def connect(display, cookie):
    """A connection whose set-up presented the MIT-MAGIC-COOKIE-1 key: the open socket when
    the server accepted it, else None."""
    sock = socket.create_connection(("127.0.0.1", 6000 + display), 5)
    sock.settimeout(10)
    name = b"MIT-MAGIC-COOKIE-1"
    sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, len(name), len(cookie)) +
                 name + b"\0" * (-len(name) % 4) + cookie)
    head = receive(sock, 8)
    if len(head) < 8 or head[0] != 1:
        sock.close()
        return None
    receive(sock, 4 * struct.unpack_from("<H", head, 6)[0])
    # One round trip (GetInputFocus), as a session's first client makes at once.
    assert round_trip(sock)
    return sock


def round_trip(sock):
    """True when a GetInputFocus on the connection is answered: the server has handled all
    that reached it before, datagrams from the manager included."""
    sock.sendall(struct.pack("<BxH", 43, 1))
    return len(receive(sock, 32)) == 32


def server_answers(srv):
    """True when a connection's set-up is answered (refused: it brings no key), and the
    server still runs after it."""
    return connect(srv.display, b"") is None and srv.process.poll() is None


def wait_exit(srv, timeout=15):
    try:
        return srv.process.wait(timeout=timeout)
    except Exception:
        srv.process.kill()
        srv.process.wait()
        raise


def start_session(srv, manager, *extra):
    srv.start("-port", str(manager.port), "-query", "127.0.0.1", *extra)
    query = manager.expect(QUERY)
    assert query.array_of_array8() == []
    query.done()
    manager.willing()
    request = manager.expect(REQUEST)
    assert request.card16() == srv.display
    types = request.array16()
    addresses = request.array_of_array8()
    assert len(types) == len(addresses)
    assert all(t == 0 for t in types) and all(len(a) == 4 for a in addresses)
    assert request.array8() == b"" and request.array8() == b""
    assert request.array_of_array8() == [b"MIT-MAGIC-COOKIE-1"]
    assert request.array8() == b""
    request.done()
    manager.accept(0x11223344, COOKIE)
    manage = manager.expect(MANAGE)
    assert manage.card32() == 0x11223344
    assert manage.card16() == srv.display
    assert manage.array8() == b"KVT-Tessellan/X"
    manage.done()


def test_session_client_with_the_cookie_ends_the_one_session(server_factory, manager):
    srv = server_factory()
    start_session(srv, manager, "-once")
    session = connect(srv.display, COOKIE)
    assert session is not None
    # A second client leaves the session alone.
    other = connect(srv.display, COOKIE)
    assert other is not None
    other.close()
    # The session's connection still answers after the other's close was handled (in the
    # turn of the first answer at the latest).
    assert round_trip(session) and round_trip(session)
    assert srv.process.poll() is None
    # A wrong key is refused.
    assert connect(srv.display, bytes(16)) is None
    session.close()
    assert wait_exit(srv) == 0


def test_refused_session_asks_again(server_factory, manager):
    srv = server_factory()
    start_session(srv, manager)
    manager.send(packet(REFUSE, struct.pack(">I", 0x99)))
    manager.send(packet(REFUSE, struct.pack(">I", 0x11223344), length=5))
    manager.nothing(0.5)
    manager.send(packet(REFUSE, struct.pack(">I", 0x11223344)))
    manager.expect(REQUEST)


def test_rogue_host_changes_nothing(server_factory, manager):
    srv = server_factory()
    srv.start("-port", str(manager.port), "-query", "127.0.0.1")
    manager.expect(QUERY)
    client = manager.client
    rogue = Manager()
    try:
        forged = [packet(UNWILLING, array8(b"h") + array8(b"s")),
                  packet(DECLINE, array8(b"no") + array8(b"") + array8(b"")),
                  packet(ACCEPT, struct.pack(">I", 1) + array8(b"") + array8(b"") +
                         array8(b"MIT-MAGIC-COOKIE-1") + array8(b"x" * 16)),
                  packet(FAILED, struct.pack(">I", 0) + array8(b"no")),
                  packet(5, array8(b"") + array8(b"rogue") + array8(b"ok"))]
        for data in forged:
            rogue.send(data, client)
        assert server_answers(srv)
        rogue.nothing(0.3)
        manager.willing()
        manager.expect(REQUEST)
        for data in forged:
            rogue.send(data, client)
        assert server_answers(srv)
        # A forged Accept planted no cookie: a client with its cookie is refused.
        assert connect(srv.display, b"x" * 16) is None
    finally:
        rogue.close()


@pytest.mark.parametrize("answer,line", [
    (packet(UNWILLING, array8(b"h") + array8(b"s")),
     "XDMCP fatal error: Manager unwilling Host unwilling"),
    (packet(5, b"", version=2), None),
])
def test_answers_to_the_query(server_factory, manager, answer, line):
    srv = server_factory()
    srv.start("-port", str(manager.port), "-query", "127.0.0.1")
    manager.expect(QUERY)
    manager.send(answer)
    if line is None:
        assert server_answers(srv)
        return
    srv.expected_status = {1}
    assert wait_exit(srv) == 1
    assert line in srv.log()


def port_taken(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("", port))
        except OSError:
            return True
    return False


CONTROL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "tessellan-control")


def control(srv, *words):
    done = subprocess.run([CONTROL, "-s", os.path.join(srv.folder, "control.sock"),
                           *[str(w) for w in words]], capture_output=True, text=True, timeout=10)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_keepalives_follow_the_dormancy(server_factory, manager):
    srv = server_factory()
    start_session(srv, manager)
    session = connect(srv.display, COOKIE)
    assert session is not None
    # A margin of ten seconds for the real time the steps take.
    control(srv, "clock", "advance", 170000)
    manager.nothing(0.5)
    control(srv, "clock", "advance", 11000)
    keepalive = manager.expect(KEEPALIVE)
    assert keepalive.card16() == srv.display and keepalive.card32() == 0x11223344
    keepalive.done()
    # Nobody used the display for longer than the dormancy: the next one waits twice as long.
    manager.send(packet(ALIVE, struct.pack(">BI", 1, 0x11223344)))
    # The Alive, sent first, is handled by the time the request is answered (whose activity
    # sets the same time-out).
    assert round_trip(session)
    control(srv, "clock", "advance", 350000)
    manager.nothing(0.5)
    control(srv, "clock", "advance", 11000)
    manager.expect(KEEPALIVE)
    # Unanswered: again after 2, 4, 8 s, and after 16 more the session is dead.
    for wait in (2, 4, 8):
        control(srv, "clock", "advance", wait * 1000 + 100)
        manager.expect(KEEPALIVE)
    control(srv, "clock", "advance", 16100)
    manager.expect(QUERY)
    assert "XDM: too many keepalive retransmissions, declaring session dead" in srv.log()
    session.close()


# An Alive saying the session no longer runs, or naming another session, ends this one.
@pytest.mark.parametrize("running,session_id", [(0, 0x11223344), (1, 0x11223345)])
def test_dead_alive_resets_and_queries_again(server_factory, manager, running, session_id):
    srv = server_factory()
    start_session(srv, manager)
    session = connect(srv.display, COOKIE)
    assert session is not None
    control(srv, "clock", "advance", 181000)
    manager.expect(KEEPALIVE)
    manager.send(packet(ALIVE, struct.pack(">BI", running, session_id)))
    manager.expect(QUERY)
    assert "XDM: Alive respose indicates session dead, declaring session dead" in srv.log()
    session.close()


XDM_CONFIG = """DisplayManager.authDir: {folder}
DisplayManager.errorLogFile: {folder}/xdm.log
DisplayManager.pidFile: {folder}/xdm.pid
DisplayManager.keyFile: {folder}/xdm-keys
DisplayManager.servers: {folder}/Xservers
DisplayManager.accessFile: {folder}/Xaccess
DisplayManager.requestPort: {port}
DisplayManager*resources: {folder}/Xresources
DisplayManager*authorize: true
DisplayManager*authName: MIT-MAGIC-COOKIE-1
DisplayManager*setup:
DisplayManager*startup:
DisplayManager*reset:
DisplayManager*session: /bin/true
DisplayManager*userAuthDir: {folder}
"""


@pytest.mark.skipif(not os.path.exists("/usr/bin/xdm"), reason="xdm is not installed")
def test_xdm_manages_the_display(server_factory):
    srv = server_factory()
    folder = srv.folder
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    for name in ("Xservers", "Xresources"):  # no local servers, no resources
        open(os.path.join(folder, name), "w").close()
    with open(os.path.join(folder, "Xaccess"), "w") as f:
        f.write("*\nLISTEN 127.0.0.1\n")
    with open(os.path.join(folder, "xdm-config"), "w") as f:
        f.write(XDM_CONFIG.format(folder=folder, port=port))
    xdm = subprocess.Popen(["/usr/bin/xdm", "-nodaemon", "-config",
                            os.path.join(folder, "xdm-config")], cwd=folder,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # xdm listens on its port.
        assert wait_for_client(lambda: port_taken(port), xdm, "xdm did not listen on its port")
        # The machine's address as the manager connects back to it (127.0.0.1 is never
        # offered).
        srv.env.update(TESSELLAN_HOST_NAME="xdmcp-test-host", TESSELLAN_HOST_ADDRESS="127.0.1.1")
        srv.start("-port", str(port), "-query", "127.0.0.1", "-once", "-audit", "2",
                  wait_for_port=False)
        # xdm connects back to the machine's address with the Accept's cookie, and its
        # greeter puts up the login window.
        wait_for_client(lambda: "Auth name: MIT-MAGIC-COOKIE-1" in srv.log(), xdm,
                        "xdm did not connect back with the cookie")
        with open(os.path.join(folder, "xdm.log"), errors="replace") as f:
            assert f"127.0.1.1:{srv.display}" in f.read()
        wait_for_client(lambda: [w for w in windows(srv) if w["title"] == "xlogin"
                                 and w["visible"] == "1"], xdm, "xdm's greeter did not show")
    finally:
        xdm.terminate()
        xdm.wait(timeout=15)
    assert wait_exit(srv) == 0
