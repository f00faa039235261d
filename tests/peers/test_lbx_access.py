"""Who may connect through an LBX proxy: the host list admits the proxy's own connection but
never the clients it carries (they may come from anywhere the proxy listens); they are
admitted by their own authorization data, or by the proxy's while access control is off."""
import os

import pytest

from lbx.proxy import LbxLink
from test_access import KEY, NOT_AUTHORIZED, INVALID_KEY, set_up, write_key, xhost

COOKIE = b"MIT-MAGIC-COOKIE-1"


def proxied_set_up(link, cid, name=b"", data=b""):
    """(success byte, refusal reason) of a proxied client's set-up."""
    link.new_client(cid, "<", name=name, data=data)
    answer = link.next_message(cid)
    if answer[0] != 0:
        return answer[0], ""
    return 0, answer[8:8 + answer[1]].decode()


def test_host_access_admits_the_proxy_but_not_its_clients(server):
    # The same client, direct from 127.0.0.1, is admitted by the host list.
    assert set_up(server.display) == (1, "")
    link = LbxLink(server.display)
    link.start_proxy()
    assert proxied_set_up(link, 1) == (0, NOT_AUTHORIZED)
    # Access control switched off by a local client: the proxy's own admission covers them.
    status, output = xhost(["+"], server.client_env())
    assert status == 0 and "access control disabled" in output, output
    assert proxied_set_up(link, 2)[0] == 1
    status, output = xhost(["-"], server.client_env())
    assert status == 0 and "access control enabled" in output, output
    assert proxied_set_up(link, 3) == (0, NOT_AUTHORIZED)


@pytest.mark.parametrize("key, expected", [
    (bytes.fromhex(KEY), (1, "")),
    (bytes(16), (0, INVALID_KEY)),
    (None, (0, NOT_AUTHORIZED)),
])
def test_a_proxied_client_is_admitted_by_its_own_key(server_factory, key, expected):
    srv = server_factory()
    path = os.path.join(srv.folder, "authority")
    write_key(srv, path)
    srv.start("-auth", path)
    link = LbxLink(srv.display, cookie=bytes.fromhex(KEY))
    link.start_proxy()
    if key is None:
        assert proxied_set_up(link, 1) == expected
    else:
        assert proxied_set_up(link, 1, COOKIE, key) == expected
