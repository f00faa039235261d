"""The link suite again with every link also offering the XC-ZLIB stream at levels 1 and 9:
what the proxy and the server say to each other must not change when it travels deflated.
The cases that check the exact option answers stay with the plain suite."""
import pytest

from lbx.proxy import LbxLink
from test_lbx_link import *  # noqa: F401,F403  (the suite's tests and fixtures)

# Their answers count the options offered; the stream's own negotiation is in test_lbx_zlib.
del test_option_lists_over_the_wire  # noqa: F821
del test_proxied_client_is_set_up_and_served  # noqa: F821


@pytest.fixture(autouse=True, params=[1, 9], ids=["zlib1", "zlib9"])
def offered_stream(request, monkeypatch):
    monkeypatch.setattr(LbxLink, "offer_stream_level", request.param)
    return request.param
