"""XIE's protocol layer on the wire, in both byte orders: the version query, dispatch errors,
techniques, the four resources, photospaces and the flo construction errors."""
import subprocess

import pytest

import xie_client as xc
from xie_client import XieClient, parse_techniques
from xie_fixtures import xie  # noqa: F401 (fixtures)

ORDERS = ["<", ">"]


def test_xdpyinfo_lists_xie(server):
    out = subprocess.run(["xdpyinfo", "-display", server.name, "-queryExtensions"],
                         capture_output=True, text=True, timeout=30, check=True).stdout
    line = next(l for l in out.splitlines() if l.strip().startswith("XIE"))
    assert "opcode:" in line and "base event:" in line and "base error:" in line


@pytest.mark.parametrize("version", [(4, 0), (5, 0), (6, 1)])
def test_query_image_extension_answers_version_5_0(xie, version):
    reply = xie.query_image_extension(*version)
    assert reply[0] == 1 and reply[1] == 0
    assert len(reply) == 48
    (length, major, minor, service, alignment, mantissa, max_exp,
     min_exp) = xie.unpack("IHHBBHii", reply, 4)
    assert (length, major, minor) == (4, 5, 0)
    assert (service, alignment, mantissa, max_exp, min_exp) == (1, 2, 24, 128, -126)
    assert reply[24:32] == b"\0" * 8
    assert xie.unpack("4I", reply, 32) == (2, 256, 65536, 16777216)


@pytest.mark.parametrize("minor,body,length,code", [
    (xc.QUERY_IMAGE_EXTENSION, b"\5\0\0\0\0\0\0\0", 3, 16),  # BadLength
    (0, b"", None, 1),                                        # BadRequest
    (27, b"", None, 1),
    (255, b"", None, 1),
    (xc.QUERY_TECHNIQUES, b"\1\0\0\0\0\0\0\0", 3, 16),
    (xc.CREATE_ROI, b"", None, 16),
    (xc.CREATE_PHOTOSPACE, b"", None, 16),
    (xc.EXECUTE_IMMEDIATE, b"\0" * 8, None, 16),
    (xc.GET_CLIENT_DATA, b"\0" * 12, None, 16),
])
def test_dispatch_errors(xie, minor, body, length, code):
    message = xie.answer(minor, body, length)
    err, _, _, err_minor, major = xie.error(message)
    assert (err, err_minor, major) == (code, minor, xie.major)


def technique_records(client, rows):
    """The records QueryTechniques sends for rows of (needs parameters, group, number, name)."""
    out = b""
    for needs, group, number, name in rows:
        raw = name.encode()
        out += client.pack("BBHBB2x", needs, group, number, 128, len(raw))
        out += raw + b"\0" * (-len(raw) % 4)
    return out


# Needs parameters: 1 only where the technique's flags A and B are both clear.
DEFAULT_TECHNIQUES = [(1, 2, 2, "ALLOC-ALL"), (0, 10, 2, "CONSTANT"), (0, 14, 2, "ERROR-DIFFUSION"),
                      (0, 18, 1, "NONE"), (0, 20, 12, "NEAREST-NEIGHBOR"), (0, 24, 1, "NONE")]
DECODE_TECHNIQUES = [(1, 12, number, name) for number, name in (
    (2, "UNCOMPRESSED-SINGLE"), (3, "UNCOMPRESSED-TRIPLE"), (4, "CCITT-G31D"), (6, "CCITT-G32D"),
    (8, "CCITT-G42D"), (10, "JPEG-BASELINE"), (14, "TIFF-2"), (16, "TIFF-PACKBITS"))]


def test_query_techniques(xie):
    # The defaults and the decode group, byte for byte after the sequence number.
    for selector, rows in ((0, DEFAULT_TECHNIQUES), (12, DECODE_TECHNIQUES)):
        reply = xie.query_techniques(selector)
        records = technique_records(xie, rows)
        assert reply[:2] == b"\1\0"
        assert reply[4:] == xie.pack("IH22x", len(records) // 4, len(rows)) + records
    everything = parse_techniques(xie, xie.query_techniques(1))
    assert len(everything) == 41
    assert all(r[3] == 128 for r in everything)
    bilinear = xie.query_techniques(20)
    records = parse_techniques(xie, bilinear)
    assert [r[4] for r in records] == ["ANTIALIAS", "BILINEAR-INTERPOLATION", "GAUSSIAN",
                                       "NEAREST-NEIGHBOR"]
    # needs-parameters: only where flags A and B are both clear.
    assert [r[0] for r in records] == [0, 0, 1, 0]
    # Records of 8 header bytes and the name padded to 4: ANTIALIAS 20 bytes,
    # BILINEAR-INTERPOLATION (22 characters) 32, GAUSSIAN 16, NEAREST-NEIGHBOR 24.
    assert xie.unpack("I", bilinear, 4)[0] == (20 + 32 + 16 + 24) // 4
    assert bilinear[52:84] == xie.pack("BBHBB2x", 0, 20, 8, 128, 22) + b"BILINEAR-INTERPOLATION\0\0"
    err = xie.error(xie.query_techniques(3))
    assert (err[0], err[2]) == (2, 3)  # BadValue with the group


RESOURCES = [
    # (create, destroy, XIE error) of each resource kind
    (xc.CREATE_COLOR_LIST, xc.DESTROY_COLOR_LIST, xc.ERR_COLOR_LIST),
    (xc.CREATE_LUT, xc.DESTROY_LUT, xc.ERR_LUT),
    (xc.CREATE_PHOTOMAP, xc.DESTROY_PHOTOMAP, xc.ERR_PHOTOMAP),
    (xc.CREATE_ROI, xc.DESTROY_ROI, xc.ERR_ROI),
    (xc.CREATE_PHOTOSPACE, xc.DESTROY_PHOTOSPACE, xc.ERR_PHOTOSPACE),
]


@pytest.mark.parametrize("create,destroy,kind", RESOURCES)
def test_resource_life(xie, create, destroy, kind):
    rid = xie.info["rid_base"] + 0x10
    xie.resource(create, rid)
    assert xie.errors_until_sync() == []
    # The same id again is no longer a legal new id.
    err = xie.error(xie.answer(create, xie.pack("I", rid)))
    assert (err[0], err[2]) == (14, rid)
    xie.resource(destroy, rid)
    assert xie.errors_until_sync() == []
    # Destroyed: the XIE error of the kind, with the id and the request's opcodes.
    message = xie.answer(destroy, xie.pack("I", rid))
    code, _, value, minor, major = xie.error(message)
    assert (code - xie.first_error, value, minor, major) == (kind, rid, destroy, xie.major)
    assert message[11:] == b"\0" * 21
    # An id outside the client's range.
    err = xie.error(xie.answer(create, xie.pack("I", 0x10)))
    assert (err[0], err[2]) == (14, 0x10)


def test_photomap_and_color_list_queries(xie):
    base = xie.info["rid_base"]
    xie.resource(xc.CREATE_PHOTOMAP, base + 1)
    reply = xie.answer(xc.QUERY_PHOTOMAP, xie.pack("I", base + 1))
    assert reply[0] == 1 and reply[1] == 0 and len(reply) == 48
    assert xie.unpack("I", reply, 4)[0] == 4 and reply[8:] == b"\0" * 40
    xie.resource(xc.CREATE_COLOR_LIST, base + 2)
    reply = xie.answer(xc.QUERY_COLOR_LIST, xie.pack("I", base + 2))
    assert reply[0] == 1 and xie.unpack("II", reply, 4) == (0, 0) and reply[12:] == b"\0" * 20
    xie.resource(xc.PURGE_COLOR_LIST, base + 2)
    assert xie.errors_until_sync() == []
    for minor, kind in ((xc.QUERY_PHOTOMAP, xc.ERR_PHOTOMAP),
                        (xc.QUERY_COLOR_LIST, xc.ERR_COLOR_LIST),
                        (xc.PURGE_COLOR_LIST, xc.ERR_COLOR_LIST)):
        assert xie.xie_error(xie.answer(minor, xie.pack("I", base + 9))) == (kind, base + 9)


def make_space(xie, offset=0x20):
    space = xie.info["rid_base"] + offset
    xie.resource(xc.CREATE_PHOTOSPACE, space)
    return space


def test_empty_execute_immediate_ends_in_photoflo_done(xie):
    space = make_space(xie)
    xie.execute_immediate(space, 7, notify=True)
    assert xie.errors_until_sync() == []
    done = [xie.flo_event(e) for e in xie.events]
    assert done == [(xc.EVN_PHOTOFLO_DONE, 1, space, 7, 0, 0)]
    # The flo ended with its run: its id is free again, and QueryPhotoflo calls it nonexistent.
    reply = xie.query_photoflo(space, 7)
    assert reply[0] == 1 and reply[1] == 3 and xie.unpack("IHH", reply, 4) == (0, 0, 0)


def test_unknown_photospace_is_flo_id(xie):
    space = xie.info["rid_base"] + 0x30
    error = xie.flo_error(xie.answer(xc.EXECUTE_IMMEDIATE, xie.pack("IIHBx", space, 5, 0, 0)))
    assert (error["code"], error["flo_id"], error["name_space"]) == (xc.FLO_ID, 5, space)
    assert error["minor"] == xc.EXECUTE_IMMEDIATE and error["detail"] == b"\0" * 12
    # PutClientData to a flo that does not exist: FloID as well.
    xie.put_client_data(space, 5, 1, b"abcd")
    error = xie.flo_error(xie.errors_until_sync()[0])
    assert (error["code"], error["flo_id"]) == (xc.FLO_ID, 5)


@pytest.mark.parametrize("elements,count,tag,elem_type,code", [
    (lambda x: x.element(0, b"\0" * 4), 1, 1, 0, xc.FLO_ELEMENT),
    (lambda x: x.element(38, b"\0" * 4), 1, 1, 38, xc.FLO_ELEMENT),
    # An element whose length reaches past the request.
    (lambda x: x.element(1, b"\0" * 4, length=9), 1, 1, 1, xc.FLO_LENGTH),
    # A zero length.
    (lambda x: x.element(1, b"", length=0), 1, 1, 1, xc.FLO_LENGTH),
    # 65535 elements announced, the request holds none.
    (lambda x: b"", 65535, 1, 0, xc.FLO_LENGTH),
])
def test_flo_construction_errors(xie, elements, count, tag, elem_type, code):
    space = make_space(xie)
    xie.execute_immediate(space, 3, elements(xie), count=count, notify=True)
    errors = xie.errors_until_sync()
    assert len(errors) == 1
    error = xie.flo_error(errors[0])
    assert (error["code"], error["phototag"], error["type"]) == (code, tag, elem_type)
    assert (error["flo_id"], error["name_space"]) == (3, space)
    assert [xie.flo_event(e)[:2] for e in xie.events] == [(xc.EVN_PHOTOFLO_DONE, 3)]
    # The stored form: the error comes back from CreatePhotoflo and nothing is entered.
    flo_id = xie.info["rid_base"] + 0x40
    xie.create_photoflo(flo_id, elements(xie), count=count)
    error = xie.flo_error(xie.errors_until_sync()[0])
    assert (error["code"], error["phototag"], error["type"]) == (code, tag, elem_type)
    reply = xie.query_photoflo(0, flo_id)
    assert reply[1] == 3


def test_put_client_data_lengths(xie):
    space = make_space(xie)
    # A count near 2^32 must not wrap the length check.
    xie.put_client_data(space, 1, 1, b"", count=0xFFFFFFFD)
    err = xie.error(xie.errors_until_sync()[0])
    assert (err[0], err[3]) == (16, xc.PUT_CLIENT_DATA)
    xie.put_client_data(space, 1, 1, b"abcd", count=5)
    err = xie.error(xie.errors_until_sync()[0])
    assert err[0] == 16


def test_photoflo_requests_on_missing_flos(xie):
    flo_id = xie.info["rid_base"] + 0x50
    for minor, body in ((xc.DESTROY_PHOTOFLO, xie.pack("I", flo_id)),
                        (xc.EXECUTE_PHOTOFLO, xie.pack("IB3x", flo_id, 1)),
                        (xc.MODIFY_PHOTOFLO, xie.pack("IHH", flo_id, 1, 1)),
                        (xc.REDEFINE_PHOTOFLO, xie.pack("IH2x", flo_id, 0))):
        assert xie.xie_error(xie.answer(minor, body)) == (xc.ERR_PHOTOFLO, flo_id)
    assert xie.xie_error(xie.answer(xc.DESTROY_PHOTOSPACE, xie.pack("I", flo_id))) == (
        xc.ERR_PHOTOSPACE, flo_id)
    # Await and Abort of nothing succeed at once.
    xie.send(xc.AWAIT, xie.pack("II", 0, flo_id))
    xie.send(xc.ABORT, xie.pack("II", 0, flo_id))
    assert xie.errors_until_sync() == []


def test_stored_empty_photoflo_runs_and_is_destroyed(xie):
    flo_id = xie.info["rid_base"] + 0x60
    xie.create_photoflo(flo_id)
    assert xie.errors_until_sync() == []
    reply = xie.query_photoflo(0, flo_id)
    assert reply[1] == 1  # inactive
    xie.send(xc.EXECUTE_PHOTOFLO, xie.pack("IB3x", flo_id, 1))
    assert xie.errors_until_sync() == []
    assert [xie.flo_event(e) for e in xie.events] == [(xc.EVN_PHOTOFLO_DONE, 1, 0, flo_id, 0, 0)]
    xie.resource(xc.DESTROY_PHOTOFLO, flo_id)
    assert xie.errors_until_sync() == []
    assert xie.query_photoflo(0, flo_id)[1] == 3


def test_reset_leaves_no_xie_blocks(server):
    client = XieClient(server.display, "<")
    base = client.info["rid_base"]
    for create in (xc.CREATE_ROI, xc.CREATE_LUT, xc.CREATE_PHOTOMAP, xc.CREATE_COLOR_LIST):
        client.resource(create, base + create)
    client.create_photoflo(base + 0x70)
    space = make_space(client, 0x80)
    assert client.errors_until_sync() == []
    client.close()
    # The last client leaving resets the server; a second connection proves it came back.
    XieClient(server.display, ">").close()
    assert "XieReset" not in server.log()


def test_modify_and_redefine_of_a_stored_flo(xie):
    flo_id = xie.info["rid_base"] + 0x90
    xie.create_photoflo(flo_id)
    assert xie.errors_until_sync() == []
    for start, count, code, tag in ((0, 1, xc.FLO_SOURCE, 0),   # phototag 0
                                    (1, 1, xc.FLO_SOURCE, 1),   # past the element count
                                    (3, 2, xc.FLO_SOURCE, 3)):
        error = xie.flo_error(xie.answer(xc.MODIFY_PHOTOFLO,
                                         xie.pack("IHH", flo_id, start, count)))
        assert (error["code"], error["phototag"], error["flo_id"]) == (code, tag, flo_id)
        assert error["minor"] == xc.MODIFY_PHOTOFLO
    # A redefinition that fails leaves the old flo in place.
    error = xie.flo_error(xie.answer(xc.REDEFINE_PHOTOFLO,
                                     xie.pack("IH2x", flo_id, 1) + xie.element(38, b"\0" * 4)))
    assert (error["code"], error["phototag"], error["type"]) == (xc.FLO_ELEMENT, 1, 38)
    assert xie.query_photoflo(0, flo_id)[1] == 1
    xie.send(xc.REDEFINE_PHOTOFLO, xie.pack("IH2x", flo_id, 0))
    assert xie.errors_until_sync() == []
    assert xie.query_photoflo(0, flo_id)[1] == 1


@pytest.mark.parametrize("stored", [False, True], ids=["immediate", "stored"])
def test_active_flo_is_queried_and_aborted(xie, stored):
    """A flo waiting for client data on phototag 1 and holding LUT data on phototag 4:
    QueryPhotoflo lists both in the client's byte order; Abort ends the run at once with
    PhotofloDone detail 2 (aborted)."""
    flo_id = xie.info["rid_base"] + 0xA0 if stored else 9
    space = 0 if stored else make_space(xie, 0xB0)
    elements = [xie.import_client_photo(1, (8, 0, 0), (8, 0, 0), (256, 0, 0)),
                xie.export_client_photo(1),
                xie.import_client_lut(1, 1, (256, 0, 0), (256, 0, 0)),
                xie.export_client_lut(3)]
    if stored:
        xie.create_photoflo(flo_id, b"".join(elements), count=len(elements))
        xie.send(xc.EXECUTE_PHOTOFLO, xie.pack("IB3x", flo_id, 1))
    else:
        xie.execute_immediate(space, flo_id, b"".join(elements), count=len(elements),
                              notify=True)
    xie.put_client_data(space, flo_id, 3, bytes(range(256)), final=True)
    assert xie.errors_until_sync() == []

    def done_events():
        return [xie.flo_event(e) for e in xie.events
                if xie.flo_event(e)[0] == xc.EVN_PHOTOFLO_DONE]
    assert done_events() == []
    reply = xie.query_photoflo(space, flo_id)
    assert reply[0] == 1 and reply[1] == 2  # active
    # One import expecting data and one export holding data, each padded to two entries.
    assert xie.unpack("IHH", reply, 4) == (2, 1, 1)
    assert reply[12:32] == b"\0" * 20
    assert xie.unpack("4H", reply, 32) == (1, 0, 4, 0)
    xie.send(xc.ABORT, xie.pack("II", space, flo_id))
    assert xie.errors_until_sync() == []
    assert done_events() == [(xc.EVN_PHOTOFLO_DONE, 2, space, flo_id, 0, 0)]
    # The run is over: a stored flo is inactive again, an immediate one is gone.
    assert xie.query_photoflo(space, flo_id)[1] == (1 if stored else 3)
    if stored:
        xie.resource(xc.DESTROY_PHOTOFLO, flo_id)
        assert xie.errors_until_sync() == []
