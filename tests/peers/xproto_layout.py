"""Where the fields of the core protocol's replies, events and errors lie, read from xcb-proto's
xproto.xml, so that a test can check that the bytes sent to a most-significant-first client
are the least-significant-first bytes with every field reversed."""
import functools
import struct
import xml.etree.ElementTree as ET

XPROTO = "/usr/share/xcb/xproto.xml"

BASE_SIZES = {"CARD8": 1, "INT8": 1, "BYTE": 1, "BOOL": 1, "char": 1, "void": 1, "CARD16": 2,
              "INT16": 2, "CARD32": 4, "INT32": 4, "float": 4}


class Layout:
    def __init__(self, path=XPROTO):
        root = ET.parse(path).getroot()
        self.sizes = dict(BASE_SIZES)
        self.typedefs = {}
        self.structs = {}
        self.unions = {}
        self.replies = {}  # by major opcode: (request name, elements)
        self.requests = {}  # by name: (major opcode, elements)
        self.events = {}   # by code: (name, elements, has sequence number)
        self.errors = {}   # by code: (name, elements)
        events_by_name = {}
        errors_by_name = {}
        for element in root:
            name = element.get("name")
            if element.tag in ("xidtype", "xidunion"):
                self.sizes[name] = 4
            elif element.tag == "typedef":
                self.typedefs[element.get("newname")] = element.get("oldname")
            elif element.tag == "struct":
                self.structs[name] = list(element)
            elif element.tag == "union":
                self.unions[name] = list(element)
            elif element.tag == "request":
                self.requests[name] = (int(element.get("opcode")),
                                       [e for e in element if e.tag not in ("reply", "doc")])
                reply = element.find("reply")
                if reply is not None:
                    self.replies[int(element.get("opcode"))] = (name, list(reply))
            elif element.tag == "event":
                entry = (name, list(element), element.get("no-sequence-number") != "true")
                events_by_name[name] = entry
                self.events[int(element.get("number"))] = entry
            elif element.tag == "eventcopy":
                _, elements, sequence = events_by_name[element.get("ref")]
                self.events[int(element.get("number"))] = (name, elements, sequence)
            elif element.tag == "error":
                errors_by_name[name] = list(element)
                self.errors[int(element.get("number"))] = (name, list(element))
            elif element.tag == "errorcopy":
                self.errors[int(element.get("number"))] = (name, errors_by_name[element.get("ref")])

    def size(self, type_name):
        while type_name in self.typedefs:
            type_name = self.typedefs[type_name]
        return self.sizes.get(type_name)

    # --- walking ---------------------------------------------------------------------------

    def _expression(self, element, scope):
        tag = element.tag
        if tag == "fieldref":
            return scope[element.text.strip()]
        if tag == "value":
            return int(element.text.strip(), 0)
        if tag == "op":
            left, right = (self._expression(e, scope) for e in element)
            return {"+": left + right, "-": left - right, "*": left * right,
                    "/": left // right, "&": left & right, "<<": left << right}[element.get("op")]
        raise NotImplementedError(f"expression {tag}")

    def _walk(self, elements, data, offset, fields, scope, first_at_one=False, context=None):
        """Appends (offset, width, name) of every field of elements laid out from offset in
        data (least-significant-first bytes, used to read list lengths); returns the offset
        after them."""
        for element in elements:
            tag = element.tag
            if tag in ("doc", "required_start_align"):
                continue
            if tag == "pad":
                if element.get("bytes") is not None:
                    offset += int(element.get("bytes"))
                else:
                    align = int(element.get("align"))
                    offset += -offset % align
            elif tag == "field":
                offset = self._field(element.get("type"), element.get("name"), data, offset,
                                     fields, scope, context)
            elif tag == "list":
                type_name = element.get("type")
                expression = [e for e in element if e.tag != "doc"]
                if type_name == "void" and "format" in scope:
                    # Property data: value_len units of the format's width.
                    width = scope["format"] // 8
                    for _ in range(scope["value_len"]):
                        fields.append((offset, width, element.get("name")))
                        offset += width
                    continue
                if expression:
                    count = self._expression(expression[0], scope)
                else:
                    count = (len(data) - offset) // (self.size(type_name) or 1)
                for _ in range(count):
                    offset = self._field(type_name, element.get("name"), data, offset, fields,
                                         {}, context)
            else:
                raise NotImplementedError(f"element {tag}")
            if first_at_one:
                # The first element of a reply or event shares the first word with the code.
                first_at_one = False
                assert offset == 2, "first element wider than one byte"
                offset = context["after_first"]
        return offset

    def _field(self, type_name, name, data, offset, fields, scope, context):
        width = self.size(type_name)
        if width is not None:
            fields.append((offset, width, name))
            if offset + width <= len(data):
                value = int.from_bytes(data[offset:offset + width], "little")
                scope[name] = value
            return offset + width
        if type_name in self.structs:
            return self._walk(self.structs[type_name], data, offset, fields, {}, context=context)
        if type_name in self.unions:
            # The one union of the core replies and events: ClientMessage's data, by format.
            width = scope["format"] // 8
            for _ in range(20 // width):
                fields.append((offset, width, name))
                offset += width
            return offset
        raise NotImplementedError(f"type {type_name}")

    # --- the three kinds ---------------------------------------------------------------------

    def reply_fields(self, opcode, data):
        _, elements = self.replies[opcode]
        fields = [(2, 2, "sequence"), (4, 4, "length")]
        scope = {"length": int.from_bytes(data[4:8], "little")}
        end = self._walk(elements, data, 1, fields, scope, first_at_one=True,
                         context={"after_first": 8})
        return fields, end

    def event_fields(self, code, data):
        _, elements, sequence = self.events[code & 0x7F]
        fields = [(2, 2, "sequence")] if sequence else []
        self._walk(elements, data, 1, fields, {}, first_at_one=sequence,
                   context={"after_first": 4})
        return fields

    def error_fields(self, code, data):
        _, elements = self.errors[code]
        fields = [(2, 2, "sequence")]
        self._walk(elements, data, 4, fields, {})
        return fields


    # --- requests ----------------------------------------------------------------------------

    def _pack(self, order, type_name, value):
        width = self.size(type_name)
        if width is not None:
            signed = type_name.startswith("INT")
            return value.to_bytes(width, "little" if order == "<" else "big", signed=signed)
        if type_name in self.structs:
            # A struct value is the tuple of its fields (a nested list as bytes).
            values = iter(value)
            return self._encode(order, self.structs[type_name], lambda name: next(values))
        raise NotImplementedError(f"type {type_name}")

    def _encode(self, order, elements, value_of):
        data = b""
        for element in elements:
            tag = element.tag
            if tag == "pad":
                if element.get("bytes") is not None:
                    data += bytes(int(element.get("bytes")))
                else:
                    data += bytes(-len(data) % int(element.get("align")))
            elif tag in ("field", "exprfield"):
                data += self._pack(order, element.get("type"), value_of(element.get("name")))
            elif tag == "list":
                value = value_of(element.get("name"))
                if isinstance(value, bytes):
                    data += value
                else:
                    data += b"".join(self._pack(order, element.get("type"), v) for v in value)
            elif tag == "switch":
                # A value list: the values in mask-bit order, each one 32-bit unit.
                data += b"".join(self._pack(order, "CARD32", v)
                                 for v in value_of(element.get("name")))
            elif tag != "required_start_align":
                raise NotImplementedError(f"element {tag}")
        return data

    def encode_request(self, name, order, values):
        """(opcode, detail byte, body after the 4-byte header, padded) of the named request,
        with the fields taken from values by xcb-proto's field names (0, or an empty list, for
        a field not given)."""
        opcode, elements = self.requests[name]
        unknown = set(values) - {e.get("name") for e in elements}
        assert not unknown, f"{name} has no field {unknown}"

        def value_of(field):
            if field in values:
                return values[field]
            return self._empty(elements, field)

        if not elements:
            return opcode, 0, b""
        first = self._encode(order, elements[:1], value_of)
        assert len(first) == 1, f"{name}: first element of {len(first)} bytes"
        body = self._encode(order, elements[1:], value_of)
        return opcode, first[0], body + bytes(-len(body) % 4)

    def _empty(self, elements, field):
        """The value of a field not given: 0, no list items, or zeros for a list of fixed
        size (SendEvent's event)."""
        for element in elements:
            if element.get("name") != field:
                continue
            if element.tag == "switch":
                return []
            if element.tag == "list":
                count = element.find("value")
                size = self.size(element.get("type")) or 1
                return bytes(int(count.text) * size) if count is not None else b""
        return 0

    def fixed_words(self, name):
        """The length in 4-byte units of the request with every list empty."""
        _, _, body = self.encode_request(name, "<", {})
        return 1 + len(body) // 4


@functools.lru_cache(maxsize=1)
def layout():
    return Layout()


def assert_mirrored(little, big, fields):
    """big holds every field of little with its bytes reversed."""
    assert len(little) == len(big), (len(little), len(big))
    for offset, width, name in fields:
        assert offset + width <= len(little), f"{name} at {offset} lies past the end"
        assert big[offset:offset + width] == little[offset:offset + width][::-1], (
            f"field {name} at {offset} (width {width}): {little[offset:offset + width].hex()} "
            f"against {big[offset:offset + width].hex()}")


def assert_same_message(little, big):
    """A reply, event or error sent to both byte orders: the fields match reversed."""
    kind = little[0]
    assert big[0] == kind
    assert kind != 1, "a reply needs its request's opcode: use assert_same_reply"
    if kind == 0:
        assert big[1] == little[1]
        fields = layout().error_fields(little[1], little)
    else:
        fields = layout().event_fields(kind, little)
    assert_mirrored(little, big, fields)
    return fields


def assert_same_reply(opcode, little, big):
    fields, end = layout().reply_fields(opcode, little)
    assert end <= len(little), f"reply of {end} bytes sent in {len(little)}"
    assert_mirrored(little, big, fields)
    return fields


def unpack(order, fields, data, name):
    """The value of the named field (the first of that name) in data of that byte order."""
    for offset, width, field in fields:
        if field == name:
            return struct.unpack_from(order + {1: "B", 2: "H", 4: "I"}[width], data, offset)[0]
    raise KeyError(name)
