"""Host access control and authorization against a running server: xhost from a local client,
and clients with and without the key of the authorization file named by "-auth"."""
import os
import socket
import struct
import subprocess

import xcffib
import xcffib.xproto  # noqa: F401  (the core protocol for connections)

from conftest import CLIENT_DEADLINE
from peer_helpers import receive


KEY = "00112233445566778899aabbccddeeff"
NOT_AUTHORIZED = "Client is not authorized to connect to Server"
INVALID_KEY = "Invalid MIT-MAGIC-COOKIE-1 key"


def run(args, env):
    done = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=20)
    return done.returncode, done.stdout.decode(errors="replace")


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def set_up(display, name=b"", data=b""):
    """(success byte, refusal reason) of a connection set-up sent from 127.0.0.1."""
    with socket.create_connection(("127.0.0.1", 6000 + display), 5) as sock:
        sock.settimeout(CLIENT_DEADLINE)
        prefix = struct.pack("<BxHHHHxx", ord("l"), 11, 0, len(name), len(data))
        sock.sendall(prefix + pad(name) + pad(data))
        head = receive(sock, 8)
        assert len(head) == 8
        success, reason_length, major, minor, length = struct.unpack("<BBHHH", head)
        body = receive(sock, 4 * length)
        if success != 0:
            return success, ""
        assert (major, minor) == (11, 0)
        return success, body[:reason_length].decode()


def xhost(args, env):
    """Runs xhost; any X error it reports fails the test."""
    status, output = run(["xhost", *args], env)
    assert "X Error" not in output and "BadRequest" not in output, output
    return status, output


def write_key(server, path):
    status, output = run(["xauth", "-q", "-f", path, "add", f":{server.display}",
                          "MIT-MAGIC-COOKIE-1", KEY], os.environ)
    assert status == 0, output


def test_xhost_changes_and_lists_the_hosts(server):
    env = server.client_env()
    # A client stays connected throughout: the last client leaving resets the server, and
    # the host list with it.
    keeper = xcffib.connect(display=server.name)
    status, output = xhost([], env)
    assert status == 0, output
    assert "access control enabled, only authorized clients can connect" in output

    # A documentation address (never one of the server's own, which every new local
    # connection puts back while no authorization file is in use).
    status, output = xhost(["+192.0.2.7"], env)
    assert status == 0, output
    assert "192.0.2.7 being added to access control list" in output
    status, output = xhost([], env)
    assert any(line.startswith("INET:") and "192.0.2.7" in line for line in output.splitlines()), output

    status, output = xhost(["-192.0.2.7"], env)
    assert status == 0, output
    assert "192.0.2.7 being removed from access control list" in output
    status, output = xhost([], env)
    assert "192.0.2.7" not in output, output

    status, output = xhost(["+"], env)
    assert "access control disabled, clients can connect from any host" in output
    status, output = xhost([], env)
    assert "access control disabled, clients can connect from any host" in output
    status, output = xhost(["-"], env)
    assert "access control enabled, only authorized clients can connect" in output
    status, output = xhost([], env)
    assert "access control enabled, only authorized clients can connect" in output
    keeper.disconnect()


def test_a_local_client_needs_the_key_of_the_authorization_file(server_factory):
    srv = server_factory()
    path = os.path.join(srv.folder, "authority")
    write_key(srv, path)
    srv.start("-auth", path)

    # Debian's clients find the key through XAUTHORITY.
    status, output = run(["xdpyinfo"], dict(srv.client_env(), XAUTHORITY=path))
    assert status == 0, output
    status, output = run(["xdpyinfo"], dict(srv.client_env(), XAUTHORITY=path + ".none"))
    assert status != 0, output

    key = bytes.fromhex(KEY)
    assert set_up(srv.display) == (0, NOT_AUTHORIZED)
    assert set_up(srv.display, b"MIT-MAGIC-COOKIE-1", bytes(16)) == (0, INVALID_KEY)
    assert set_up(srv.display, b"MIT-MAGIC-COOKIE-1", key)[0] == 1


def test_minus_ac_admits_clients_without_the_key(server_factory):
    srv = server_factory()
    path = os.path.join(srv.folder, "authority")
    write_key(srv, path)
    srv.start("-auth", path, "-ac")
    assert set_up(srv.display)[0] == 1
    status, output = xhost([], srv.client_env())
    assert "access control disabled, clients can connect from any host" in output
