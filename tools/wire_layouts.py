#!/usr/bin/python3
"""Writes the wire layouts of one protocol as a C++ header, from its xcb-proto XML description.

    wire_layouts.py [--with-commented] [--constants CONSTANTS.h] PROTOCOL.xml OUTPUT.h
                    [IMPORTED.xml ...]

For every request, reply, event and error the header has one packed structure whose members are
the protocol's fields, named as in the XML, at their byte offsets; the fixed part only (a
variable list, a switch or anything after one is left to the handler, which reads it through
the named count fields). Each structure has:
  - Read(bytes, available): a copy of the fixed part from a buffer, bounded by the bytes there
    (what lies beyond them reads as zero);
  - Write(out): the fixed part written to a buffer;
  - Swap(bytes): the byte swap of its multi-byte fields in place. A request's swap leaves its
    header (opcode and length) alone: the length is swapped, and tested, before anything else.
Reply and event structures start with their type code set; everything else starts at zero.

Fixed-size structures of the protocol (POINT, RECTANGLE, ...) become structures of the same
form, used as members and list elements. A structure that ends in a variable list (SetupFailed,
a SYSTEMCOUNTER entry, ...) gets its fixed part only, with the same name: never a member or
element of another layout, since its size is not the protocol's. The imported XML files (xproto.xml for an extension)
give the types the protocol's own file takes from them.

With --with-commented, descriptions the protocol's file keeps inside comments are read as if
they were not commented out, where they are well-formed XML (xkb.xml keeps its geometry
requests and doodads so, which the server implements all the same); a comment that is prose
is skipped.

With --constants, the protocol's values the server's code names (request opcodes, event and
error codes, the items of its <enum>s) are also written, as constexpr constants at namespace
scope, to CONSTANTS.h; CONSTANT_NAMES below says which, under what names and of what type.
"""

import re
import sys
import xml.etree.ElementTree as ET

PRIMITIVES = {
    "CARD8": ("std::uint8_t", 1),
    "CARD16": ("std::uint16_t", 2),
    "CARD32": ("std::uint32_t", 4),
    "CARD64": ("std::uint64_t", 8),
    "INT8": ("std::int8_t", 1),
    "INT16": ("std::int16_t", 2),
    "INT32": ("std::int32_t", 4),
    "INT64": ("std::int64_t", 8),
    "BYTE": ("std::uint8_t", 1),
    "BOOL": ("std::uint8_t", 1),
    "char": ("char", 1),
    "void": ("std::uint8_t", 1),
    "float": ("float", 4),
    "double": ("double", 8),
}

KEYWORDS = {
    "class", "new", "delete", "default", "operator", "private", "public", "protected",
    "template", "this", "union", "struct", "int", "char", "long", "short", "bool", "void",
    "switch", "case", "for", "while", "do", "if", "else", "return", "const", "signed",
    "unsigned", "register", "auto", "namespace", "using", "typename", "virtual", "friend",
    "explicit", "inline", "static", "extern", "mutable", "volatile", "goto", "break",
    "continue", "sizeof", "typedef", "enum", "float", "double", "true", "false", "and", "or",
    "not", "xor", "export", "module", "import", "concept", "requires",
}


def member_name(name):
    return name + "_" if name in KEYWORDS else name


def camel(name):
    """CreateWindow stays; a name with underscores (a record or sync name) becomes CamelCase."""
    if "_" in name or name.islower():
        return "".join(part[:1].upper() + part[1:] for part in name.split("_"))
    return name


class Type:
    """A field type: its C++ spelling, size, and the swaps of a value of it as (offset, size)."""

    def __init__(self, cpp, size, swaps, swappable=True):
        self.cpp = cpp
        self.size = size
        self.swaps = swaps
        self.swappable = swappable


class Protocol:
    def __init__(self):
        self.types = {}
        for name, (cpp, size) in PRIMITIVES.items():
            swaps = [(0, size)] if size > 1 and name not in ("float", "double") else []
            if name in ("float", "double"):
                swaps = [(0, size)]
            self.types[name] = Type(cpp, size, swaps)
        self.structs = []  # (name, fields, size, fixed part only) in the protocol's own file, in order
        self.fixed_parts = set()  # the own structures laid out as their fixed part only

    def ends_in_variable_part(self, node):
        """A structure stopped at node has a fixed part of its own: node is a variable list, or
        a member whose type is such a structure (a counted string, say)."""
        if node is None:
            return False
        if node.tag == "list":
            return True
        return node.tag == "field" and node.get("type") in self.fixed_parts

    def union_member_size(self, node):
        """The size of a union's member field, 0 when its type is not a fixed one."""
        member = self.resolve(node.get("type"))
        return member.size if member is not None else 0

    def resolve(self, name):
        if ":" in name:
            name = name.split(":", 1)[1]
        return self.types.get(name)

    def load_types(self, root, own):
        for node in root:
            tag = node.tag
            if tag in ("xidtype",):
                self.types[node.get("name")] = Type("std::uint32_t", 4, [(0, 4)])
            elif tag == "xidunion":
                self.types[node.get("name")] = Type("std::uint32_t", 4, [(0, 4)])
            elif tag == "typedef":
                old = self.resolve(node.get("oldname"))
                if old is not None:
                    self.types[node.get("newname")] = old
            elif tag == "struct":
                fields, size, complete = self.layout(list(node), 0, stop_at_variable=True)
                name = node.get("name")
                if not complete:
                    if (own and self.ends_in_variable_part(self.stopped_at)
                            and name not in self.fixed_parts):
                        self.structs.append((camel(name), fields, size, True))
                        self.fixed_parts.add(name)
                    continue
                cpp = camel(name) if own else None
                swaps = []
                for field in fields:
                    if field["kind"] == "field":
                        for offset, width in field["swaps"]:
                            swaps.append((field["offset"] + offset, width))
                prefix = "" if own else self.namespace_of_import + "::"
                self.types[name] = Type(prefix + camel(name), size, swaps)
                if own:
                    self.structs.append((camel(name), fields, size, False))
            elif tag == "union":
                # Which member a union holds is known only to the code that reads it: a union
                # is kept as bytes and not swapped by the generated code.
                size = 0
                for child in node:
                    if child.tag == "list":
                        length = child.find("value")
                        element = self.resolve(child.get("type"))
                        if length is not None and element is not None:
                            size = max(size, element.size * int(length.text))
                    elif child.tag == "field":
                        size = max(size, self.union_member_size(child))
                self.types[node.get("name")] = Type("std::uint8_t", size, [], swappable=False)
                self.types[node.get("name")].is_bytes = True

    def layout(self, nodes, offset, stop_at_variable, first_byte_slot=None):
        """Lays fields out from offset. Returns (fields, end offset, complete); stopped_at is
        the node an incomplete layout stopped at."""
        self.stopped_at = None
        fields = []
        pad_index = 0
        for node in nodes:
            tag = node.tag
            if tag in ("doc", "reply", "required_start_align"):
                continue
            if tag == "pad":
                if node.get("align") is not None:
                    align = int(node.get("align"))
                    width = (-offset) % align
                else:
                    width = int(node.get("bytes"))
                if width:
                    fields.append({"kind": "pad", "name": "pad%d" % pad_index, "offset": offset,
                                   "size": width})
                    pad_index += 1
                offset += width
                continue
            if tag in ("field", "exprfield"):
                ftype = self.resolve(node.get("type"))
                if ftype is None:
                    self.stopped_at = node
                    return fields, offset, False
                entry = {"kind": "field", "name": member_name(node.get("name")),
                         "offset": offset, "type": ftype, "size": ftype.size, "count": None,
                         "swaps": ftype.swaps}
                fields.append(entry)
                offset += ftype.size
                continue
            if tag == "list":
                ftype = self.resolve(node.get("type"))
                value = node.find("value")
                if ftype is not None and value is not None and len(list(node)) == 1:
                    count = int(value.text)
                    swaps = []
                    for i in range(count):
                        swaps.extend((i * ftype.size + o, w) for o, w in ftype.swaps)
                    fields.append({"kind": "field", "name": member_name(node.get("name")),
                                   "offset": offset, "type": ftype, "size": ftype.size * count,
                                   "count": count, "swaps": swaps})
                    offset += ftype.size * count
                    continue
                self.stopped_at = node
                return fields, offset, False
            self.stopped_at = node
            return fields, offset, False
        return fields, offset, True


def header_fields(kind, extension):
    """The fixed header of each kind of message, and whether its byte 1 may hold a field."""
    if kind == "request":
        if extension:
            return [("major_opcode", 0, 1), ("minor_opcode", 1, 1), ("length", 2, 2)], None, 4
        return [("major_opcode", 0, 1), ("length", 2, 2)], 1, 4
    if kind == "reply":
        return [("response_type", 0, 1), ("sequence", 2, 2), ("length", 4, 4)], 1, 8
    if kind == "event":
        return [("response_type", 0, 1), ("sequence", 2, 2)], 1, 4
    if kind == "error":
        return [("response_type", 0, 1), ("error_code", 1, 1), ("sequence", 2, 2)], None, 4
    raise ValueError(kind)


def message_layout(proto, node, kind, extension, no_sequence=False):
    nodes = [n for n in node if n.tag not in ("doc", "reply", "required_start_align")]
    head, slot, start = header_fields(kind, extension)
    if no_sequence:
        head, slot, start = [("response_type", 0, 1)], None, 1
    fields = []
    for name, offset, size in head:
        ctype = {1: "std::uint8_t", 2: "std::uint16_t", 4: "std::uint32_t"}[size]
        fields.append({"kind": "header", "name": name, "offset": offset, "size": size,
                       "cpp": ctype})
    if slot is not None:
        # The first one-byte field (or pad) goes in byte 1; otherwise byte 1 is padding.
        first = nodes[0] if nodes else None
        one_byte = False
        if first is not None:
            if first.tag == "pad" and first.get("bytes") == "1":
                one_byte = True
                nodes = nodes[1:]
                fields.append({"kind": "pad", "name": "pad_1", "offset": 1, "size": 1})
            elif first.tag in ("field", "exprfield"):
                ftype = proto.resolve(first.get("type"))
                if ftype is not None and ftype.size == 1:
                    one_byte = True
                    nodes = nodes[1:]
                    fields.append({"kind": "field", "name": member_name(first.get("name")),
                                   "offset": 1, "type": ftype, "size": 1, "count": None,
                                   "swaps": []})
        if not one_byte:
            fields.append({"kind": "pad", "name": "pad_1", "offset": 1, "size": 1})
    body, end, complete = proto.layout(nodes, start, stop_at_variable=True)
    fields.extend(body)
    fields.sort(key=lambda f: f["offset"])
    return fields, end, complete


def unique_pads(fields):
    seen = {}
    for field in fields:
        if field["kind"] == "pad":
            base = "pad"
            index = seen.get(base, 0)
            field["name"] = "pad%d" % index
            seen[base] = index + 1


def emit_member(out, field):
    """A pad, byte string, array or plain member of a layout."""
    if field["kind"] == "pad" or getattr(field["type"], "is_bytes", False):
        out.append("    std::uint8_t %s[%d]{};" % (field["name"], field["size"]))
    elif field["count"] is not None:
        out.append("    %s %s[%d]{};" % (field["type"].cpp, field["name"], field["count"]))
    else:
        out.append("    %s %s{};" % (field["type"].cpp, field["name"]))


def field_swaps(fields):
    """(offset, width, name) of every multi-byte value of the fields."""
    return [(field["offset"] + offset, width, field["name"])
            for field in fields if field["kind"] == "field"
            for offset, width in field["swaps"]]


def emit_swap(out, swaps):
    """Swap(bytes): each multi-byte value turned in place."""
    if swaps:
        out.append("    static void Swap(void *bytes) {")
        out.append("        auto *b = static_cast<std::uint8_t *>(bytes);")
        for offset, width, fname in swaps:
            out.append("        SwapCard%dAt(b + %d); // %s" % (width * 8, offset, fname))
        out.append("    }")
    else:
        out.append("    static void Swap(void *) {}")


def emit_read_write(out, name, default_available=""):
    """Read (bounded by the bytes there; the rest reads as zero) and Write of the fixed part."""
    out.append("    [[nodiscard]] static %s Read(const void *bytes, std::size_t available%s) {"
               % (name, default_available))
    out.append("        %s layout;" % name)
    out.append("        std::memset(static_cast<void *>(&layout), 0, sizeof layout);")
    out.append("        std::memcpy(static_cast<void *>(&layout), bytes,")
    out.append("                    available < sizeof layout ? available : sizeof layout);")
    out.append("        return layout;")
    out.append("    }")
    out.append("    void Write(void *out) const { std::memcpy(out, this, sizeof *this); }")


def emit_struct(out, name, fields, size, kind, code, comment, extension=None):
    unique_pads(fields)
    out.append("// %s" % comment)
    out.append("struct %s {" % name)
    for field in fields:
        if field["kind"] == "header":
            init = ""
            if field["name"] == "response_type" and code is not None:
                init = " = %d" % code
            elif field["name"] == "error_code" and code is not None:
                init = " = %d" % code
            out.append("    %s %s%s;" % (field["cpp"], field["name"], init or "{}"))
        else:
            emit_member(out, field)
    out.append("")
    out.append("    static constexpr std::size_t kSize = %d;" % size)
    if kind == "request":
        out.append("    static constexpr std::uint8_t k%s = %d;"
                   % ("Minor" if extension else "Opcode", code))
    if kind == "request":
        out.append("    // The fixed part in 4-byte units (a request's least length).")
        out.append("    static constexpr std::uint32_t kWords = %d;" % ((size + 3) // 4))
    out.append("")
    emit_read_write(out, name)
    swaps = []
    for field in fields:
        if kind == "request" and field["kind"] == "header":
            continue
        if field["kind"] == "header":
            if field["size"] > 1:
                swaps.append((field["offset"], field["size"], field["name"]))
        elif field["kind"] == "field":
            for offset, width in field["swaps"]:
                swaps.append((field["offset"] + offset, width, field["name"]))
    emit_swap(out, swaps)
    if kind in ("event", "error"):
        # Every field copied from one buffer to another and swapped there; padding is left as
        # it is in the destination (an event a client sends keeps nothing of it).
        out.append("    static void SwapCopy(const void *from, void *to) {")
        out.append("        const auto *f = static_cast<const std::uint8_t *>(from);")
        out.append("        auto *t = static_cast<std::uint8_t *>(to);")
        for field in fields:
            if field["kind"] == "pad":
                continue
            out.append("        std::memcpy(t + %d, f + %d, %d); // %s"
                       % (field["offset"], field["offset"], field["size"], field["name"]))
        for offset, width, fname in swaps:
            out.append("        SwapCard%dAt(t + %d); // %s" % (width * 8, offset, fname))
        out.append("    }")
    out.append("};")
    out.append("static_assert(sizeof(%s) == %d);" % (name, size))
    emit_struct_offsets(out, name, fields)
    out.append("")


def emit_element(out, proto, node):
    """An XIE photo element (<element name number>, the fields after its 4-byte header): struct
    Flo<name> with the header (elemType, elemLength) and the fixed part; its Swap turns the
    fields after the header (the flo's reader turns the header first) and ClearPads zeroes
    every pad byte. <elementcopy name number ref> names another element's layout."""
    name = "Flo" + camel(node.get("name"))
    number = int(node.get("number"))
    fields, size, complete = proto.layout(list(node), 4, stop_at_variable=True)
    unique_pads(fields)
    out.append("// The %s element (type %d)%s" % (node.get("name"), number,
                                                  "" if complete else ": fixed part"))
    out.append("struct %s {" % name)
    out.append("    std::uint16_t elemType{};")
    out.append("    std::uint16_t elemLength{};")
    for field in fields:
        emit_member(out, field)
    out.append("")
    out.append("    static constexpr std::size_t kSize = %d;" % size)
    out.append("    // The fixed part in 4-byte units (an element's least length).")
    out.append("    static constexpr std::uint16_t kWords = %d;" % ((size + 3) // 4))
    emit_swap(out, field_swaps(fields))
    pads = [field for field in fields if field["kind"] == "pad"]
    if pads:
        out.append("    static void ClearPads(void *bytes) {")
        out.append("        auto *b = static_cast<std::uint8_t *>(bytes);")
        for field in pads:
            out.append("        std::memset(b + %d, 0, %d); // %s"
                       % (field["offset"], field["size"], field["name"]))
        out.append("    }")
    else:
        out.append("    static void ClearPads(void *) {}")
    out.append("};")
    out.append("static_assert(sizeof(%s) == %d);" % (name, size))
    for field in fields:
        if field["kind"] != "pad":
            out.append("static_assert(offsetof(%s, %s) == %d);"
                       % (name, field["name"], field["offset"]))
    out.append("")


def emit_element_copy(out, node):
    out.append("// The %s element (type %s): the layout of %s."
               % (node.get("name"), node.get("number"), node.get("ref")))
    out.append("using Flo%s = Flo%s;" % (camel(node.get("name")), camel(node.get("ref"))))
    out.append("")


def field_offset(fields, name):
    for field in fields:
        if field["name"] == name:
            return field["offset"]
    raise KeyError(name)


def padded_to_32(fields, size):
    """A reply, event or error shorter than 32 bytes gets a pad up to them; the new size."""
    if size < 32:
        fields.append({"kind": "pad", "name": "padx", "offset": size, "size": 32 - size})
        size = 32
    return size


def emit_numbered(out, node, kind, fields, size, extension):
    """An event or error, named by its code (counted from the extension's first)."""
    number = int(node.get("number"))
    emit_struct(out, camel(node.get("name")) + kind.capitalize(), fields, size, kind,
                number if not extension else None,
                "The %s %s (code %d%s)" % (node.get("name"), kind, number,
                                          " after the extension's first" if extension else ""))


def emit_struct_io(out, name):
    """Read and Write for a structure of a protocol whose root says struct-io="true": one read
    from and written to buffers by itself (a transport header, a message of a protocol that
    xcb-proto's message forms do not fit), not only as a member. Read without a count takes
    kSize bytes."""
    emit_read_write(out, name, " = kSize")


def emit_struct_offsets(out, name, fields):
    """The offsets of such a structure's fields, asserted as a message's are."""
    for field in fields:
        if field["kind"] != "pad":
            out.append("static_assert(offsetof(%s, %s) == %d);"
                       % (name, field["name"], field["offset"]))


def parse_with_commented(path):
    """The XML file's root with each comment that holds elements replaced, in place, by them."""
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))
    root = ET.parse(path, parser).getroot()
    revived = []
    for node in root:
        if node.tag is not ET.Comment:
            revived.append(node)
            continue
        try:
            holder = ET.fromstring("<commented>%s</commented>" % node.text)
        except ET.ParseError:
            continue
        revived.extend(child for child in holder if child.tag is not ET.Comment)
    for child in list(root):
        root.remove(child)
    root.extend(revived)
    # Comments inside an element are what the parser without comments never saw.
    for parent in root.iter():
        for child in list(parent):
            if child.tag is ET.Comment:
                parent.remove(child)
    return root


# The constants of each protocol (by its header name), under the names the code uses. An entry is
# (what, name pattern, C++ type[, options]): what is "requests", "events", "errors" (the
# numbered messages, copies included) or the name of an <enum>; in the pattern {name} is the
# message's or item's name as the XML spells it, {NAME} the same in upper case with words parted
# by "_" (KeyTypes -> KEY_TYPES). Options: "rename" gives the whole name of an item the pattern
# does not fit, "skip" leaves items out (a name the code keeps elsewhere, or no use for it).
CONSTANT_NAMES = {
    "xproto": [
        ("requests", "X_{name}", "int"),
        ("events", "{name}", "std::uint8_t",
         {"rename": {"GraphicsExposure": "GraphicsExpose", "NoExposure": "NoExpose"}}),
        ("errors", "Bad{name}", "int", {"rename": {"GContext": "BadGC", "Colormap": "BadColor"}}),
        ("EventMask", "{name}Mask", "std::uint32_t",
         {"rename": {"NoEvent": "NoEventMask", "ColorMapChange": "ColormapChangeMask"}}),
        ("SendEventDest", "{name}", "std::uint32_t", {"rename": {"ItemFocus": "InputFocus"}}),
        ("Motion", "Notify{name}", "std::uint8_t"),
        ("NotifyMode", "Notify{name}", "std::uint8_t",
         {"skip": ("Normal",)}),  # NotifyNormal is Motion's Normal, of the same value
        ("NotifyDetail", "Notify{name}", "std::uint8_t",
         {"rename": {"None": "NotifyDetailNone"}}),
        ("KeyButMask", "{name}Mask", "std::uint16_t"),
        ("GrabStatus", "Grab{name}", "std::uint8_t",
         {"rename": {"AlreadyGrabbed": "AlreadyGrabbed"}}),
        ("GrabMode", "GrabMode{name}", "unsigned"),
        ("InputFocus", "RevertTo{name}", "int"),
        ("WindowClass", "{name}", "std::uint8_t",
         {"skip": ("CopyFromParent",)}),  # CopyFromParent serves every field, a 32-bit value
        ("CW", "CW{name}", "std::uint32_t"),
        ("ConfigWindow", "CW{name}", "std::uint32_t"),
        ("StackMode", "{name}", "int"),
        ("Circulate", "{name}", "int"),
        ("Place", "Place{name}", "int"),
        ("Gravity", "{name}Gravity", "unsigned",
         {"rename": {"BitForget": "ForgetGravity", "WinUnmap": "UnmapGravity"}}),
        ("MapState", "Is{name}", "std::uint8_t"),
        ("Visibility", "Visibility{name}", "unsigned"),
        ("BackingStore", "{name}", "std::uint8_t"),
        ("CloseDown", "{name}", "int"),
        ("ScreenSaver", "ScreenSaver{name}", "int"),
        ("PropMode", "PropMode{name}", "int"),
        ("Property", "Property{name}", "std::uint8_t"),
        ("Atom", "ATOM_{name}", "std::uint32_t", {"skip": ("None", "Any")}),
        ("VisualClass", "{name}", "int"),
        ("ColorFlag", "Do{name}", "std::uint8_t"),
        ("GC", "GC{name}", "std::uint32_t",
         {"rename": {"TileStippleOriginX": "GCTileStipXOrigin",
                     "TileStippleOriginY": "GCTileStipYOrigin",
                     "ClipOriginX": "GCClipXOrigin", "ClipOriginY": "GCClipYOrigin"}}),
        ("GX", "GX{name}", "unsigned"),
        ("LineStyle", "Line{name}", "unsigned"),
        ("CapStyle", "Cap{name}", "unsigned"),
        ("JoinStyle", "Join{name}", "unsigned"),
        ("FillStyle", "Fill{name}", "unsigned"),
        ("FillRule", "{name}Rule", "unsigned"),
        ("CoordMode", "CoordMode{name}", "int"),
        ("ArcMode", "Arc{name}", "unsigned"),
        ("SubwindowMode", "{name}", "unsigned"),
    ],
    "xkb": [
        ("events", "Xkb{name}Type", "std::uint8_t"),  # the xkbType of the one XKB event
        ("Const", "XKB_{NAME}", "int"),
        ("MapPart", "XKB_{NAME}_MASK", "unsigned"),
        ("NameDetail", "XKB_{NAME}_MASK", "std::uint32_t",
         {"rename": {"Keycodes": "XKB_KEYCODES_NAME_MASK", "Geometry": "XKB_GEOMETRY_NAME_MASK",
                     "Symbols": "XKB_SYMBOLS_NAME_MASK",
                     "PhysSymbols": "XKB_PHYS_SYMBOLS_NAME_MASK",
                     "Types": "XKB_TYPES_NAME_MASK", "Compat": "XKB_COMPAT_NAME_MASK"}}),
        ("Explicit", "XKB_EXPLICIT_{NAME}", "std::uint8_t",
         {"rename": {"VModMap": "XKB_EXPLICIT_VMOD_MAP"}}),
        ("SAType", "XKB_SA_{NAME}", "std::uint8_t"),
        ("SA", "XKB_SA_{NAME}", "std::uint8_t"),
        ("BehaviorType", "XKB_KB_{NAME}", "std::uint8_t",
         {"skip": ("PermamentLock", "PermamentRadioGroup", "PermamentOverlay1",
                   "PermamentOverlay2")}),
        ("SymInterpretMatch", "XKB_SI_{NAME}", "std::uint8_t"),
        ("SymInterpMatch", "XKB_SI_{NAME}", "std::uint8_t"),
        ("BoolCtrl", "XKB_{NAME}_MASK", "std::uint32_t",
         {"rename": {"AccessXKeys": "XKB_ACCESSX_KEYS_MASK",
                     "AccessXTimeoutMask": "XKB_ACCESSX_TIMEOUT_MASK",
                     "AccessXFeedbackMask": "XKB_ACCESSX_FEEDBACK_MASK",
                     "AudibleBellMask": "XKB_AUDIBLE_BELL_MASK",
                     "Overlay1Mask": "XKB_OVERLAY1_MASK", "Overlay2Mask": "XKB_OVERLAY2_MASK",
                     "IgnoreGroupLockMask": "XKB_IGNORE_GROUP_LOCK_MASK"}}),
        ("Control", "XKB_{NAME}_MASK", "std::uint32_t"),
        ("AXOption", "XKB_AX_{NAME}", "std::uint16_t"),
        ("PerClientFlag", "XKB_PCF_{NAME}", "std::uint16_t"),
        ("IMFlag", "XKB_IM_{NAME}", "std::uint8_t"),
        ("SetMapFlags", "XKB_SET_MAP_{NAME}", "std::uint16_t"),
        ("DoodadType", "XKB_{NAME}_DOODAD", "std::uint8_t"),
    ],
    "sync": [
        ("events", "XSync{name}", "int"),  # counted from the extension's first event
        ("errors", "XSyncBad{name}", "int"),  # and error
        ("VALUETYPE", "XSync{name}", "std::uint32_t"),
        ("TESTTYPE", "XSync{name}", "std::uint32_t"),
        ("CA", "XSyncCA{name}", "std::uint32_t"),
        ("ALARMSTATE", "XSyncAlarm{name}", "std::uint8_t"),
    ],
    "record": [
        ("HType", "Record{name}", "std::uint8_t"),
        ("CS", "Record{name}", "std::uint32_t"),
    ],
    "dbe": [
        ("SwapAction", "DbeSwap{name}", "int"),
    ],
}


def upper_words(name):
    """KeyTypes -> KEY_TYPES, RGNames -> RG_NAMES, Overlay1 -> OVERLAY1."""
    name = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name)
    name = re.sub(r"([A-Z])([A-Z][a-z])", r"\1_\2", name)
    return name.upper()


def numbered_items(root, tags):
    """(name, number) of the messages of the given tags (a message and its copies)."""
    items = []
    for node in root:
        if node.tag in tags and node.get("xge") != "true":
            number = node.get("opcode" if node.tag == "request" else "number")
            items.append((node.get("name"), int(number)))
    return items


def enum_items(root, name):
    """(name, value, is a bit) of an <enum>'s items."""
    for node in root.iter("enum"):
        if node.get("name") == name:
            items = []
            for item in node.findall("item"):
                value, bit = item.find("value"), item.find("bit")
                if bit is not None:
                    items.append((item.get("name"), 1 << int(bit.text), True))
                else:
                    items.append((item.get("name"), int(value.text), False))
            return items
    raise KeyError("no enum %s" % name)


def emit_constants(root, protocol, source):
    """The text of the constants header of the protocol."""
    out = ["// Generated by tools/wire_layouts.py from %s: do not edit." % source.split("/")[-1],
           "// Values of the protocol under the names the server's code gives them.",
           "#pragma once", "", "#include <cstdint>", ""]
    sources = {"requests": ("request",), "events": ("event", "eventcopy"),
               "errors": ("error", "errorcopy")}
    for entry in CONSTANT_NAMES.get(protocol, []):
        what, pattern, cpp = entry[:3]
        options = entry[3] if len(entry) > 3 else {}
        rename, skip = options.get("rename", {}), options.get("skip", ())
        if what in sources:
            items = [(name, number, False)
                     for name, number in numbered_items(root, sources[what])]
        else:
            items = enum_items(root, what)
        out.append("// %s" % (what if what in sources else "<enum %s>" % what))
        for name, value, bit in items:
            if name in skip:
                continue
            cname = rename.get(name) or pattern.format(name=name, NAME=upper_words(name))
            out.append("constexpr %s %s = %s;" % (cpp, cname, hex(value) if bit else value))
        out.append("")
    return "\n".join(out)


def write_if_changed(path, text):
    """Writes the file unless it already holds the text (so nothing rebuilds for nothing)."""
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def main(argv):
    with_commented = "--with-commented" in argv
    argv = [arg for arg in argv if arg != "--with-commented"]
    constants = None
    if "--constants" in argv:
        at = argv.index("--constants")
        constants = argv[at + 1]
        argv = argv[:at] + argv[at + 2:]
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    source, output, imports = argv[1], argv[2], argv[3:]
    proto = Protocol()
    for path in imports:
        root = ET.parse(path).getroot()
        proto.namespace_of_import = root.get("header")
        proto.load_types(root, own=False)
    root = parse_with_commented(source) if with_commented else ET.parse(source).getroot()
    namespace = root.get("header")
    extension = root.get("extension-xname")
    proto.namespace_of_import = namespace
    proto.load_types(root, own=True)

    out = []
    out.append("// Generated by tools/wire_layouts.py from %s: do not edit." % source.split("/")[-1])
    out.append("#pragma once")
    out.append("")
    out.append("#include <cstddef>")
    out.append("#include <cstdint>")
    out.append("#include <cstring>")
    out.append("")
    out.append('#include "core/protocol/byte_order.h"')
    for path in imports:
        out.append('#include "wire/%s.h"' % ET.parse(path).getroot().get("header"))
    out.append("")
    out.append("namespace wire::%s {" % namespace)
    out.append("")
    if extension:
        out.append('inline constexpr char kExtensionName[] = "%s";' % extension)
        out.append("")
    out.append("#pragma pack(push, 1)")
    out.append("")
    for name, fields, size, fixed_part in proto.structs:
        if fixed_part:
            out.append("// The fixed part of %s: its variable list follows." % name)
        out.append("struct %s {" % name)
        for field in fields:
            emit_member(out, field)
        out.append("")
        out.append("    static constexpr std::size_t kSize = %d;" % size)
        emit_swap(out, field_swaps(fields))
        if root.get("struct-io") == "true":
            emit_struct_io(out, name)
        out.append("};")
        out.append("static_assert(sizeof(%s) == %d);" % (name, size))
        if root.get("struct-io") == "true":
            emit_struct_offsets(out, name, fields)
        out.append("")

    events = {}
    errors = {}
    for node in root:
        tag = node.tag
        if tag == "request":
            rname = camel(node.get("name"))
            opcode = int(node.get("opcode"))
            fields, size, complete = message_layout(proto, node, "request", extension)
            emit_struct(out, rname + "Request", fields, size, "request",
                        opcode,
                        "%s (opcode %d)%s" % (node.get("name"), opcode,
                                              "" if complete else ": fixed part"),
                        extension)
            reply = node.find("reply")
            if reply is not None:
                rfields, rsize, rcomplete = message_layout(proto, reply, "reply", extension)
                rsize = padded_to_32(rfields, rsize)
                emit_struct(out, rname + "Reply", rfields, rsize, "reply", 1,
                            "The reply to %s%s" % (node.get("name"),
                                                   "" if rcomplete else ": fixed part"))
        elif tag == "event":
            if node.get("xge") == "true":
                continue
            fields, size, complete = message_layout(
                proto, node, "event", extension,
                no_sequence=node.get("no-sequence-number") == "true")
            if not complete or size > 32:
                continue
            size = padded_to_32(fields, size)
            events[node.get("name")] = (fields, size)
            emit_numbered(out, node, "event", fields, size, extension)
        elif tag == "eventcopy":
            ref = node.get("ref")
            if ref in events:
                out.append("// The %s event (code %s%s): the layout of %s."
                           % (node.get("name"), node.get("number"),
                              " after the extension's first" if extension else "", ref))
                out.append("using %sEvent = %sEvent;" % (camel(node.get("name")), camel(ref)))
                out.append("")
        elif tag == "error":
            fields, size, complete = message_layout(proto, node, "error", extension)
            if not complete or size > 32:
                continue
            size = padded_to_32(fields, size)
            errors[node.get("name")] = True
            emit_numbered(out, node, "error", fields, size, extension)
        elif tag == "element":
            emit_element(out, proto, node)
        elif tag == "elementcopy":
            emit_element_copy(out, node)
        elif tag == "errorcopy":
            ref = node.get("ref")
            if ref in errors:
                out.append("// The %s error (code %s): the layout of %s."
                           % (node.get("name"), node.get("number"), ref))
                out.append("using %sError = %sError;" % (camel(node.get("name")), camel(ref)))
                out.append("")
    out.append("#pragma pack(pop)")
    out.append("")
    out.append("} // namespace wire::%s" % namespace)
    write_if_changed(output, "\n".join(out) + "\n")
    if constants is not None:
        write_if_changed(constants, emit_constants(root, namespace, source))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
