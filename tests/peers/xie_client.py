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
        self.events = []
        name = b"XIE"
        self.request(98, self.pack("H2x", len(name)) + name)
        reply = self.next_answer()
        assert reply[0] == 1, reply
        present, self.major, self.first_event, self.first_error = struct.unpack_from(
            "BBBB", reply, 8)
        assert present == 1, "XIE is not offered"

    def pack(self, fmt, *values):
        return struct.pack(self.order + fmt, *values)

    def unpack(self, fmt, data, offset=0):
        return struct.unpack_from(self.order + fmt, data, offset)

    # --- transport ------------------------------------------------------------------------

    def send(self, minor, body=b"", length=None):
        """An XIE request; length (4-byte units) overrides the true one for malformed cases."""
        body += b"\0" * (-len(body) % 4)
        if length is None:
            length = 1 + len(body) // 4
        self.sock.sendall(struct.pack(self.order + "BBH", self.major, minor, length) + body)

    def next_answer(self):
        while True:
            head, extra = self.receive()
            if head[0] in (0, 1):
                return head + extra
            self.events.append(head)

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

    def query_photoflo(self, space, flo_id):
        return self.answer(QUERY_PHOTOFLO, self.pack("II", space, flo_id))

    def element(self, elem_type, body=b"", length=None):
        """One element of a flo: its header and body (body padded to 4 bytes)."""
        body += b"\0" * (-len(body) % 4)
        if length is None:
            length = 1 + len(body) // 4
        return self.pack("HH", elem_type, length) + body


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
