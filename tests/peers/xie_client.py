"""A raw XIE 5.0 client for the peer tests, in either byte order: the requests struct-packed
field by field, and decoders of the replies, events and errors the extension sends."""
import struct

from test_connection_setup import RawClient

# Minor opcodes.
QUERY_IMAGE_EXTENSION = 1
QUERY_TECHNIQUES = 2
CREATE_COLOR_LIST, DESTROY_COLOR_LIST, PURGE_COLOR_LIST, QUERY_COLOR_LIST = 3, 4, 5, 6
CREATE_LUT, DESTROY_LUT = 7, 8
CREATE_PHOTOMAP, DESTROY_PHOTOMAP, QUERY_PHOTOMAP = 9, 10, 11
CREATE_ROI, DESTROY_ROI = 12, 13
CREATE_PHOTOSPACE, DESTROY_PHOTOSPACE = 14, 15
EXECUTE_IMMEDIATE, CREATE_PHOTOFLO, DESTROY_PHOTOFLO, EXECUTE_PHOTOFLO = 16, 17, 18, 19
MODIFY_PHOTOFLO, REDEFINE_PHOTOFLO = 20, 21
PUT_CLIENT_DATA, GET_CLIENT_DATA, QUERY_PHOTOFLO, AWAIT, ABORT = 22, 23, 24, 25, 26

# Errors, from the extension's first error.
ERR_COLOR_LIST, ERR_LUT, ERR_PHOTOFLO, ERR_PHOTOMAP, ERR_PHOTOSPACE, ERR_ROI, ERR_FLO = range(7)
# Flo error codes.
FLO_ACCESS, FLO_ALLOC, FLO_COLORMAP, FLO_COLOR_LIST, FLO_DOMAIN, FLO_DRAWABLE = 1, 2, 3, 4, 5, 6
FLO_ELEMENT, FLO_GC, FLO_ID, FLO_LENGTH, FLO_LUT, FLO_MATCH = 7, 8, 9, 10, 11, 12
FLO_OPERATOR, FLO_PHOTOMAP, FLO_ROI, FLO_SOURCE, FLO_TECHNIQUE = 13, 14, 15, 16, 17
FLO_VALUE, FLO_IMPLEMENTATION = 18, 19
# Events, from the extension's first event.
EVN_COLOR_ALLOC, EVN_DECODE_NOTIFY, EVN_EXPORT_AVAILABLE, EVN_IMPORT_OBSCURED = range(4)
EVN_PHOTOFLO_DONE = 4


class XieClient(RawClient):
    """One connection that has queried XIE's numbers; order "<" or ">"."""

    def __init__(self, display, order="<"):
        super().__init__(display, order)
        self.info = self.setup()
        name = b"XIE"
        self.request(98, self.pack("H2x", len(name)) + name)
        reply = self.next_answer()
        assert reply[0] == 1, reply
        present, self.major, self.first_event, self.first_error = struct.unpack_from(
            "BBBB", reply, 8)
        assert present == 1, "XIE is not offered"

    def unpack(self, fmt, data, offset=0):
        return struct.unpack_from(self.order + fmt, data, offset)

    # --- transport ------------------------------------------------------------------------

    def send(self, minor, body=b"", length=None):
        """An XIE request; length (4-byte units) overrides the true one for malformed cases."""
        body += b"\0" * (-len(body) % 4)
        if length is None:
            length = 1 + len(body) // 4
        self.sock.sendall(struct.pack(self.order + "BBH", self.major, minor, length) + body)

    def answer(self, minor, body=b"", length=None):
        self.send(minor, body, length)
        return self.next_answer()

    def sync(self):
        """A round trip (GetInputFocus): everything sent before it has been handled."""
        self.request(43)
        reply = self.next_answer()
        assert reply[0] == 1, reply

    def errors_until_sync(self):
        """The errors answered before a round trip."""
        self.request(43)
        errors = []
        while True:
            message = self.next_answer()
            if message[0] == 1:
                return errors
            errors.append(message)

    # --- decoders -------------------------------------------------------------------------

    def error(self, message):
        """(code, sequence, resource or flo id, minor, major) of an error."""
        assert message[0] == 0, message
        code = message[1]
        sequence, value, minor = self.unpack("HIH", message, 2)
        return code, sequence, value, minor, message[10]

    def xie_error(self, message):
        """(XIE error number, id) of a resource error."""
        code, _, value, _, _ = self.error(message)
        return code - self.first_error, value

    def flo_error(self, message):
        """Fields of a Flo error as a dict."""
        code, sequence, flo_id, minor, major = self.error(message)
        assert code - self.first_error == ERR_FLO, message
        name_space, tag, elem_type = self.unpack("IHH", message, 12)
        return {"flo_id": flo_id, "minor": minor, "major": major, "code": message[11],
                "name_space": name_space, "phototag": tag, "type": elem_type,
                "detail": message[20:32]}

    def flo_event(self, event):
        """(event number, detail, name space, flo id, phototag, type) of an XIE event."""
        _, time, name_space, flo_id, tag, elem_type = self.unpack("HIIIHH", event, 2)
        return (event[0] - self.first_event, event[1], name_space, flo_id, tag, elem_type)

    # --- requests -------------------------------------------------------------------------

    def query_image_extension(self, major=5, minor=0):
        return self.answer(QUERY_IMAGE_EXTENSION, self.pack("HH", major, minor))

    def query_techniques(self, group):
        return self.answer(QUERY_TECHNIQUES, self.pack("B3x", group))

    def resource(self, minor, rid):
        self.send(minor, self.pack("I", rid))

    def execute_immediate(self, space, flo_id, elements=b"", count=0, notify=True, length=None):
        self.send(EXECUTE_IMMEDIATE,
                  self.pack("IIHBx", space, flo_id, count, 1 if notify else 0) + elements, length)

    def create_photoflo(self, flo_id, elements=b"", count=0, length=None):
        self.send(CREATE_PHOTOFLO, self.pack("IH2x", flo_id, count) + elements, length)

    def put_client_data(self, space, flo_id, tag, data=b"", final=False, band=0, count=None,
                        length=None):
        if count is None:
            count = len(data)
        self.send(PUT_CLIENT_DATA,
                  self.pack("IIHBBI", space, flo_id, tag, 1 if final else 0, band, count) + data,
                  length)

    def get_client_data(self, space, flo_id, tag, max_bytes, terminate=False, band=0):
        return self.answer(GET_CLIENT_DATA, self.pack("IIIHBB", space, flo_id, max_bytes, tag,
                                                      1 if terminate else 0, band))

    def all_client_data(self, space, flo_id, tag, band=0, rounds=10000):
        """Everything the export holds for the band, asked for until it says it is done; at an
        empty wait (state 3) a round trip lets the flo run on."""
        out = b""
        for _ in range(rounds):
            reply = self.get_client_data(space, flo_id, tag, 1 << 20, band=band)
            assert reply[0] == 1, self.flo_error(reply)
            count = self.unpack("I", reply, 8)[0]
            out += reply[32:32 + count]
            if reply[1] == 1:
                return out
            if reply[1] == 3 and count == 0:
                self.sync()
        raise AssertionError("export never finished")

    def query_photoflo(self, space, flo_id):
        return self.answer(QUERY_PHOTOFLO, self.pack("II", space, flo_id))

    def element(self, elem_type, body=b"", length=None):
        """One element of a flo: its header and body (body padded to 4 bytes)."""
        body += b"\0" * (-len(body) % 4)
        if length is None:
            length = 1 + len(body) // 4
        return self.pack("HH", elem_type, length) + body

    # --- elements (types 1-37) and technique parameters; floats are IEEE singles in the
    # client's byte order; sources and domains are phototags; domain = (x, y, phototag) -------

    def floats(self, *values):
        return b"".join(self.pack("f", v) for v in values)

    def import_client_lut(self, data_class=1, band_order=1, length=(256, 0, 0),
                          levels=(256, 0, 0)):
        return self.element(1, self.pack("BB2x3I3I", data_class, band_order, *length, *levels))

    def import_client_photo(self, data_class=1, width=(8, 0, 0), height=(8, 0, 0),
                            levels=(256, 0, 0), technique=2, params=None, notify=0,
                            len_params=None):
        if params is None:
            params = self.decode_uncompressed_single()
        if len_params is None:
            len_params = len(params) // 4
        return self.element(2, self.pack("BB2x3I3I3IHH", notify, data_class, *width, *height,
                                         *levels, technique, len_params) + params)

    def import_client_roi(self, rectangles=1):
        return self.element(3, self.pack("I", rectangles))

    def import_drawable(self, drawable, x=0, y=0, width=1, height=1, fill=0, notify=0):
        return self.element(4, self.pack("IhhHHIB3x", drawable, x, y, width, height, fill,
                                         notify))

    def import_drawable_plane(self, drawable, x=0, y=0, width=1, height=1, fill=0,
                              bit_plane=1, notify=0):
        return self.element(5, self.pack("IhhHHIIB3x", drawable, x, y, width, height, fill,
                                         bit_plane, notify))

    def import_lut(self, lut):
        return self.element(6, self.pack("I", lut))

    def import_photomap(self, photomap, notify=0):
        return self.element(7, self.pack("IB3x", photomap, notify))

    def import_roi(self, roi):
        return self.element(8, self.pack("I", roi))

    def arithmetic(self, src1, src2=0, op=1, band_mask=7, constant=(0, 0, 0),
                   domain=(0, 0, 0), elem_type=9):
        return self.element(elem_type, self.pack("HHiiHBB", src1, src2, *domain, op, band_mask)
                            + self.floats(*constant))

    def logical(self, src1, src2=0, op=1, band_mask=7, constant=(0, 0, 0), domain=(0, 0, 0)):
        return self.arithmetic(src1, src2, op, band_mask, constant, domain, elem_type=23)

    def band_combine(self, src1, src2, src3):
        return self.element(10, self.pack("HHH2x", src1, src2, src3))

    def band_extract(self, src, levels=256, bias=0.0, coefficients=(1.0, 0.0, 0.0)):
        return self.element(11, self.pack("H2xI", src, levels)
                            + self.floats(bias, *coefficients))

    def band_select(self, src, band):
        return self.element(12, self.pack("HBx", src, band))

    def blend(self, src1, src2=0, alpha=0, domain=(0, 0, 0), band_mask=7,
              constant=(0, 0, 0), alpha_constant=0.5, alpha_word=None):
        alpha_bytes = (self.floats(alpha_constant) if alpha_word is None
                       else self.pack("I", alpha_word))
        return self.element(13, self.pack("HHH2xiiHBx", src1, src2, alpha, *domain, band_mask)
                            + self.floats(*constant) + alpha_bytes)

    def compare(self, src1, src2=0, op=3, combine=0, constant=(0, 0, 0), band_mask=7,
                domain=(0, 0, 0)):
        return self.element(14, self.pack("HHiiHBB", src1, src2, *domain, op, combine)
                            + self.floats(*constant) + self.pack("B3x", band_mask))

    def constrain(self, src, levels=(256, 0, 0), technique=4, params=b"", len_params=None):
        if len_params is None:
            len_params = len(params) // 4
        return self.element(15, self.pack("H2x3IHH", src, *levels, technique, len_params)
                            + params)

    def convert_from_index(self, src, colormap, data_class=1, precision=8):
        return self.element(16, self.pack("HBBI", src, data_class, precision, colormap))

    def convert_rgb(self, elem_type, src, technique, params, len_params=None):
        if len_params is None:
            len_params = len(params) // 4
        return self.element(elem_type, self.pack("H2xHH", src, technique, len_params) + params)

    def convert_from_rgb(self, src, technique, params, len_params=None):
        return self.convert_rgb(17, src, technique, params, len_params)

    def convert_to_rgb(self, src, technique, params, len_params=None):
        return self.convert_rgb(19, src, technique, params, len_params)

    def convert_to_index(self, src, colormap, color_list=0, technique=0, params=b"", notify=0):
        return self.element(18, self.pack("HBxIIHH", src, notify, colormap, color_list,
                                          technique, len(params) // 4) + params)

    def convolve(self, src, kernel, size=None, technique=0, params=b"", band_mask=7,
                 domain=(0, 0, 0)):
        if size is None:
            size = int(round(len(kernel) ** 0.5))
        return self.element(20, self.pack("H2xiiHBBHH", src, *domain, band_mask, size,
                                          technique, len(params) // 4)
                            + self.floats(*kernel) + params)

    def dither(self, src, levels=(2, 0, 0), band_mask=7, technique=0, params=b"",
               len_params=None):
        if len_params is None:
            len_params = len(params) // 4
        return self.element(21, self.pack("HBx3IHH", src, band_mask, *levels, technique,
                                          len_params) + params)

    def geometry(self, src, width, height, coefficients=(1, 0, 0, 1, 0, 0), constant=(0, 0, 0),
                 band_mask=7, technique=0, params=b""):
        return self.element(22, self.pack("HBxII", src, band_mask, width, height)
                            + self.floats(*coefficients, *constant)
                            + self.pack("HH", technique, len(params) // 4) + params)

    def match_histogram(self, src, technique=2, params=b"", domain=(0, 0, 0)):
        return self.element(24, self.pack("H2xiiH2xHH", src, *domain, technique,
                                          len(params) // 4) + params)

    def math(self, src, op=1, band_mask=7, domain=(0, 0, 0)):
        return self.element(25, self.pack("H2xiiHBB", src, *domain, op, band_mask))

    def paste_up(self, width, height, tiles, constant=(0, 0, 0), count=None):
        if count is None:
            count = len(tiles)
        return self.element(26, self.pack("H2xII", count, width, height)
                            + self.floats(*constant)
                            + b"".join(self.pack("H2xii", *tile) for tile in tiles))

    def point(self, src, lut, band_mask=7, domain=(0, 0, 0)):
        return self.element(27, self.pack("HHiiHBx", src, lut, *domain, band_mask))

    def unconstrain(self, src):
        return self.element(28, self.pack("H2x", src))

    def export_client_histogram(self, src, notify=1, domain=(0, 0, 0)):
        return self.element(29, self.pack("HBxiiH2x", src, notify, *domain))

    def export_client_lut(self, src, notify=1, band_order=1, start=(0, 0, 0),
                          length=(0, 0, 0)):
        return self.element(30, self.pack("HBB3I3I", src, notify, band_order, *start, *length))

    def export_client_photo(self, src, notify=1, technique=2, params=None, len_params=None):
        if params is None:
            params = self.encode_uncompressed_single()
        if len_params is None:
            len_params = len(params) // 4
        return self.element(31, self.pack("HBxHH", src, notify, technique, len_params) + params)

    def export_client_roi(self, src, notify=1):
        return self.element(32, self.pack("HBx", src, notify))

    def export_drawable(self, src, drawable, gc, x=0, y=0, plane=False):
        return self.element(34 if plane else 33, self.pack("Hhh2xII", src, x, y, drawable, gc))

    def export_lut(self, src, lut, merge=0, start=(0, 0, 0)):
        return self.element(35, self.pack("HBxI3I", src, merge, lut, *start))

    def export_photomap(self, src, photomap, technique=2, params=None, len_params=None):
        if params is None:
            params = self.encode_uncompressed_single()
        if len_params is None:
            len_params = len(params) // 4
        return self.element(36, self.pack("H2xIHH", src, photomap, technique, len_params)
                            + params)

    def export_roi(self, src, roi):
        return self.element(37, self.pack("H2xI", src, roi))

    # Decode techniques (group 12).
    def decode_uncompressed_single(self, fill=2, pixel_order=2, stride=8, left_pad=0, pad=1):
        return self.pack("BBBBB3x", fill, pixel_order, stride, left_pad, pad)

    def decode_uncompressed_triple(self, left_pad=(0, 0, 0), fill=2, stride=(8, 8, 8),
                                   pixel_order=2, pad=(1, 1, 1), band_order=1, interleave=2):
        return self.pack("3BB3BB3BBB3x", *left_pad, fill, *stride, pixel_order, *pad,
                         band_order, interleave)

    def decode_fax(self, order=1, normal=1, radiometric=0):
        return self.pack("BBBx", order, normal, radiometric)

    def decode_packbits(self, order=1, normal=1):
        return self.pack("BB2x", order, normal)

    def decode_jpeg(self, interleave=1, band_order=1, up_sample=0):
        return self.pack("BBBx", interleave, band_order, up_sample)

    # Encode techniques (group 16).
    def encode_uncompressed_single(self, fill=2, pixel_order=2, stride=8, pad=1):
        return self.pack("BBBB", fill, pixel_order, stride, pad)

    def encode_uncompressed_triple(self, stride=(8, 8, 8), pixel_order=2, pad=(1, 1, 1), fill=2,
                                   band_order=1, interleave=2):
        return self.pack("3BB3BBBB2x", *stride, pixel_order, *pad, fill, band_order, interleave)

    def encode_g31d(self, order=1, align=0, radiometric=0):
        return self.pack("BBBx", order, align, radiometric)

    def encode_g32d(self, order=1, align=0, radiometric=0, uncompressed=0, k=2):
        return self.pack("BBBBI", order, align, radiometric, uncompressed, k)

    def encode_g42d(self, order=1, radiometric=0, uncompressed=0):
        return self.pack("BBBx", order, radiometric, uncompressed)

    def encode_tiff2(self, order=1, radiometric=0):
        return self.pack("BB2x", order, radiometric)

    def encode_packbits(self, order=1):
        return self.pack("B3x", order)

    def encode_jpeg(self, interleave=1, band_order=1, h=(1, 1, 1), v=(1, 1, 1), q=b"", ac=b"",
                    dc=b"", lengths=None):
        if lengths is None:
            lengths = (len(q), len(ac), len(dc))
        return self.pack("BB3B3BHHH2x", interleave, band_order, *h, *v, *lengths) + q + ac + dc

    # Process techniques.
    def alloc_all(self, fill=0):
        return self.pack("I", fill)

    def clip_scale(self, in_low=(0, 0, 0), in_high=(1, 1, 1), out_low=(0, 0, 0),
                   out_high=(255, 0, 0)):
        return self.floats(*in_low, *in_high) + self.pack("3I3I", *out_low, *out_high)

    def cie_to_rgb(self, matrix=(1, 0, 0, 0, 1, 0, 0, 0, 1), white=0, white_params=b"",
                   gamut=0, gamut_length=0, white_length=None):
        if white_length is None:
            white_length = len(white_params) // 4
        return (self.floats(*matrix)
                + self.pack("HHHH", white, white_length, gamut, gamut_length) + white_params)

    def cie_from_rgb(self, matrix=(1, 0, 0, 0, 1, 0, 0, 0, 1), white=0, white_params=b"",
                     white_length=None):
        if white_length is None:
            white_length = len(white_params) // 4
        return self.floats(*matrix) + self.pack("HH", white, white_length) + white_params

    def ycbcr_to_rgb(self, levels=(256, 256, 256), luma=(0.299, 0.587, 0.114),
                     bias=(0, 128, 128), gamut=0, gamut_length=0):
        return (self.pack("3I", *levels) + self.floats(*luma, *bias)
                + self.pack("HH", gamut, gamut_length))

    def ycc_to_rgb(self, levels=(256, 256, 256), luma=(0.299, 0.587, 0.114), scale=1.0,
                   gamut=0, gamut_length=0):
        return (self.pack("3I", *levels) + self.floats(*luma, scale)
                + self.pack("HH", gamut, gamut_length))

    def ycbcr_from_rgb(self, levels=(256, 256, 256), luma=(0.299, 0.587, 0.114),
                       bias=(0, 128, 128)):
        return self.pack("3I", *levels) + self.floats(*luma, *bias)

    def ycc_from_rgb(self, levels=(256, 256, 256), luma=(0.299, 0.587, 0.114), scale=1.0):
        return self.pack("3I", *levels) + self.floats(*luma, scale)

    def convolve_constant(self, constant=(0, 0, 0)):
        return self.floats(*constant)

    def dither_ordered(self, order=4):
        return self.pack("B3x", order)

    def geometry_gaussian(self, radius=2, simple=0, sigma=1.0, normalize=1.0):
        return self.pack("BB2x", radius, simple) + self.floats(sigma, normalize)

    def nearest_neighbor(self, modify=2):
        return self.pack("B3x", modify)

    def histogram_gaussian(self, mean=128.0, sigma=10.0):
        return self.floats(mean, sigma)

    def histogram_hyperbolic(self, shape=0, constant=0.5):
        return self.pack("B3x", shape) + self.floats(constant)

    def white_lab_shift(self, white_point=(0.95, 1.0, 1.09)):
        return self.floats(*white_point)

    def expected_flo_error(self, message, flo_id, name_space, minor, code, tag, elem_type,
                           detail=b""):
        """The Flo error's 32 bytes as the protocol lays them out in this client's order
        (the sequence number taken from the message)."""
        sequence = self.unpack("H", message, 2)[0]
        return (self.pack("BBHIHBBIHH", 0, self.first_error + ERR_FLO, sequence, flo_id, minor,
                          self.major, code, name_space, tag, elem_type)
                + detail + b"\0" * (12 - len(detail)))

    def value_detail(self, value):
        return self.pack("I", value)

    def technique_detail(self, group, number, length):
        return self.pack("HHB", number, length, group)


def parse_techniques(client, reply):
    """The records of a QueryTechniques reply as (needs params, group, number, speed, name)."""
    count = client.unpack("H", reply, 8)[0]
    records, at = [], 32
    for _ in range(count):
        needs, group = reply[at], reply[at + 1]
        number = client.unpack("H", reply, at + 2)[0]
        speed, name_length = reply[at + 4], reply[at + 5]
        assert reply[at + 6:at + 8] == b"\0\0"
        name = reply[at + 8:at + 8 + name_length]
        size = (name_length + 11) // 4 * 4
        assert reply[at + 8 + name_length:at + size] == b"\0" * (size - 8 - name_length)
        records.append((needs, group, number, speed, name.decode()))
        at += size
    assert at == len(reply)
    return records
