"""The XDMCP client against a scripted display manager on 127.0.0.1 (no broadcasts)."""
import struct
import time

import socket

import pytest

from xdmcp_manager import (ACCEPT, DECLINE, FAILED, MANAGE, QUERY, REFUSE, REQUEST,
                           UNWILLING, Manager, array8, packet)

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
    head = b""
    while len(head) < 8:
        piece = sock.recv(8 - len(head))
        if not piece:
            break
        head += piece
    if len(head) < 8 or head[0] != 1:
        sock.close()
        return None
    return sock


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
    time.sleep(0.5)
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
        time.sleep(0.5)
        assert srv.process.poll() is None
        rogue.nothing(0.3)
        manager.willing()
        manager.expect(REQUEST)
        for data in forged:
            rogue.send(data, client)
        time.sleep(0.5)
        assert srv.process.poll() is None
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
        time.sleep(0.5)
        assert srv.process.poll() is None
        return
    assert wait_exit(srv) == 1
    assert line in srv.log()
