"""The compact and image requests again over links that also offer the XC-ZLIB stream at
levels 1 and 9; a well-compressed LbxGetImage reply travels in a raw packet."""
import struct

import pytest

from lbx import compact as c
from lbx.proxy import LbxLink
from test_lbx_compact import *  # noqa: F401,F403  (the suite's tests and fixtures)
from test_lbx_compact import Canvas, lbx_get_image


@pytest.fixture(autouse=True, params=[1, 9], ids=["zlib1", "zlib9"])
def offered_stream(request, monkeypatch):
    monkeypatch.setattr(LbxLink, "offer_stream_level", request.param)
    return request.param


def test_compressed_image_reply_bypasses_the_stream(open_server):
    canvas = Canvas(open_server)
    canvas.core(70, struct.pack("<IIhhHH", canvas.bitmap, canvas.gc1, 8, 8, 16, 16))
    before = canvas.link.stream.packets["raw"]
    reply = lbx_get_image(canvas, canvas.bitmap, 2, 64, 64)
    length, x_length = struct.unpack_from("<II", reply, 4)
    assert reply[16] == c.FAX_G42D and 4 * length <= x_length
    assert canvas.link.stream.packets["raw"] > before
    assert canvas.link.sync(1) == []
