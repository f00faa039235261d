"""The proxy's encoders of the compact LBX requests (drawing, copies, text, images) and of
the XC-FaxG42D bitmap coding, the latter through libtiff's tiffcp (an independent Group 4
codec) on minimal one-strip TIFF files.

Numbers follow the LBX compact forms: positions, sizes and deltas of one or two bytes, and
angles in one byte for the 5- and 15-degree steps.
"""
import os
import struct
import subprocess
import tempfile

# Minor opcodes.
POLY_POINT, POLY_LINE, POLY_SEGMENT, POLY_RECTANGLE, POLY_ARC = 13, 14, 15, 16, 17
FILL_POLY, POLY_FILL_RECTANGLE, POLY_FILL_ARC = 18, 19, 20
COPY_AREA, COPY_PLANE = 26, 27
POLY_TEXT8, POLY_TEXT16, IMAGE_TEXT8, IMAGE_TEXT16 = 28, 29, 30, 31
QUERY_EXTENSION, PUT_IMAGE, GET_IMAGE = 32, 33, 34
INTERN_ATOMS, GET_WIN_ATTR_AND_GEOM = 38, 39
EXPLICIT = 15
FAX_G42D = 2


def position(v):
    if 0 <= v <= 239:
        return bytes([v])
    if 240 <= v <= 3823:
        u = v - 240
    elif -512 <= v <= -1:
        u = v + 4096
    else:
        raise ValueError(v)
    return bytes([0xF0 | u >> 8, u & 0xFF])


def size(v):
    if 0 <= v <= 239:
        return bytes([v])
    if 240 <= v <= 4335:
        u = v - 240
        return bytes([0xF0 | u >> 8, u & 0xFF])
    raise ValueError(v)


def delta(v):
    if -112 <= v <= 127:
        return bytes([v & 0xFF])
    if 128 <= v <= 2175:
        u = v - 128
    elif -2160 <= v <= -113:
        u = v + 4208
    else:
        raise ValueError(v)
    return bytes([0x80 | u >> 8, u & 0xFF])


def angle(v):
    """An angle in 1/64 degree: one byte for the 5-degree steps up to 95 degrees and the
    15-degree steps from 105 to 360 (either sign), else the signed 16-bit form."""
    if v % 320 == 0 and 0 <= v // 320 <= 19:
        return bytes([90 + v // 320])
    if v % 960 == 0 and 7 <= v // 960 <= 24:
        return bytes([103 + v // 960])
    if v % 320 == 0 and -20 <= v // 320 <= -1:
        return struct.pack("b", v // 320 - 90)
    if v % 960 == 0 and -24 <= v // 960 <= -7:
        return struct.pack("b", v // 960 - 104)
    if not -90 <= (v >> 8) <= 89:
        raise ValueError(v)
    return struct.pack(">h", v)


def cache_byte(drawable_index, gc_index):
    return bytes([gc_index << 4 | drawable_index])


def ids(order, drawable=None, gc=None):
    """The explicit ids that follow a cache byte (None: a cached index is used)."""
    out = b""
    for xid in (drawable, gc):
        if xid is not None:
            out += struct.pack(order + "I", xid)
    return out


def request(link, cid, minor, body):
    """Frames a compact request of client cid (body: everything after the 4-byte header)."""
    order = link.clients[cid].order
    data = body + b"\0" * (-(4 + len(body)) % 4)
    return struct.pack(order + "BBH", link.major, minor, 1 + len(data) // 4) + data


def poly(link, cid, minor, drawable, gc, elements, indexes=(EXPLICIT, EXPLICIT), shape=None):
    """A poly request: cache byte, (shape,) pad count, ids, the elements, the pad."""
    order = link.clients[cid].order
    explicit = ids(order, drawable if indexes[0] == EXPLICIT else None,
                   gc if indexes[1] == EXPLICIT else None)
    head = 6 if shape is None else 7
    pad = -(head + len(explicit) + len(elements)) % 4
    fixed = cache_byte(*indexes) + (b"" if shape is None else bytes([shape])) + bytes([pad])
    return request(link, cid, minor, fixed + explicit + elements + b"\0" * pad)


def points(pts):
    """Absolute points as the compact delta pairs (coordinate mode previous)."""
    out, px, py = b"", 0, 0
    for x, y in pts:
        out += delta(x - px) + delta(y - py)
        px, py = x, y
    return out


def segments(segs):
    out, px, py = b"", 0, 0
    for x1, y1, x2, y2 in segs:
        out += delta(x1 - px) + delta(y1 - py) + delta(x2 - x1) + delta(y2 - y1)
        px, py = x1, y1
    return out


def rectangles(rects):
    out, px, py = b"", 0, 0
    for x, y, w, h in rects:
        out += delta(x - px) + delta(y - py) + size(w) + size(h)
        px, py = x, y
    return out


def arcs(arc_list):
    out, px, py = b"", 0, 0
    for x, y, w, h, a1, a2 in arc_list:
        out += delta(x - px) + delta(y - py) + size(w) + size(h) + angle(a1) + angle(a2)
        px, py = x, y
    return out


def copy_area(link, cid, src, dst, gc, sx, sy, dx, dy, w, h):
    order = link.clients[cid].order
    body = bytes([EXPLICIT]) + cache_byte(EXPLICIT, EXPLICIT) + ids(order, src) + \
        ids(order, dst, gc) + position(sx) + position(sy) + position(dx) + position(dy) + \
        size(w) + size(h)
    return request(link, cid, COPY_AREA, body)


def copy_plane(link, cid, src, dst, gc, sx, sy, dx, dy, w, h, plane):
    order = link.clients[cid].order
    body = struct.pack(order + "I", plane) + bytes([EXPLICIT]) + \
        cache_byte(EXPLICIT, EXPLICIT) + ids(order, src) + ids(order, dst, gc) + \
        position(sx) + position(sy) + position(dx) + position(dy) + size(w) + size(h)
    return request(link, cid, COPY_PLANE, body)


def poly_text(link, cid, minor, drawable, gc, x, y, items):
    order = link.clients[cid].order
    body = cache_byte(EXPLICIT, EXPLICIT) + ids(order, drawable, gc) + position(x) + \
        position(y) + items
    return request(link, cid, minor, body)


def image_text(link, cid, minor, drawable, gc, x, y, string, chars):
    order = link.clients[cid].order
    body = cache_byte(EXPLICIT, EXPLICIT) + bytes([chars]) + ids(order, drawable, gc) + \
        position(x) + position(y) + string
    return request(link, cid, minor, body)


def put_image(link, cid, drawable, gc, fmt, depth, w, h, x, y, data, method=0, left_pad=0,
              packed=None):
    """LbxPutImage; packed: the one-byte format form (only for left pad 0, depth 1-8)."""
    order = link.clients[cid].order
    if packed is None:
        packed = left_pad == 0 and depth <= 8
    if packed:
        fmt_bytes = bytes([0x80 | fmt << 5 | (depth - 1) << 2])
    else:
        fmt_bytes = bytes([(depth - 1) << 2, fmt << 5 | left_pad])
    body = bytes([method]) + cache_byte(EXPLICIT, EXPLICIT) + fmt_bytes + size(w) + size(h) + \
        position(x) + position(y) + ids(order, drawable, gc) + data
    return request(link, cid, PUT_IMAGE, body)


def get_image(link, cid, drawable, x, y, w, h, plane_mask, fmt):
    order = link.clients[cid].order
    return request(link, cid, GET_IMAGE,
                   struct.pack(order + "IhhHHIB3x", drawable, x, y, w, h, plane_mask, fmt))


# --- Group 4 through tiffcp -----------------------------------------------------------------
# LBX rows hold pixel 0 in the most significant bit with 1 = white; TIFF MinIsWhite has
# 0 = white, so the bytes are inverted on the way in and out.

def _tiff(width, height, compression, strip):
    entries = [(256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, compression),
               (262, 3, 0), (266, 3, 1), (273, 4, 0), (277, 3, 1), (278, 4, height),
               (279, 4, len(strip))]
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = 8 + ifd_size
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        if tag == 273:
            value = data_offset
        out += struct.pack("<HHII", tag, kind, 1, value)
    return out + struct.pack("<I", 0) + strip


def _strip(tiff):
    order = "<" if tiff[:2] == b"II" else ">"
    ifd = struct.unpack_from(order + "I", tiff, 4)[0]
    count = struct.unpack_from(order + "H", tiff, ifd)[0]
    fields = {}
    for i in range(count):
        tag, kind, n, value = struct.unpack_from(order + "HHII", tiff, ifd + 2 + 12 * i)
        if kind == 3 and n == 1:
            value = struct.unpack_from(order + "H", tiff, ifd + 2 + 12 * i + 8)[0]
        fields[tag] = (n, value)
    assert fields[273][0] == 1, "one strip expected"
    return tiff[fields[273][1]:fields[273][1] + fields[279][1]]


def _tiffcp(source, compression_args):
    with tempfile.TemporaryDirectory() as folder:
        src, dst = os.path.join(folder, "in.tif"), os.path.join(folder, "out.tif")
        with open(src, "wb") as f:
            f.write(source)
        subprocess.run(["tiffcp", *compression_args, src, dst], check=True,
                       capture_output=True)
        with open(dst, "rb") as f:
            return f.read()


def g4_encode(rows, width):
    """rows: bytes of (width + 7) // 8 each, 1 = white, pixel 0 in the top bit."""
    plain = bytes(0xFF ^ b for row in rows for b in row)
    tiff = _tiffcp(_tiff(width, len(rows), 1, plain), ["-c", "g4", "-r", str(len(rows))])
    return _strip(tiff)


def g4_decode(coded, width, height):
    """Rows of (width + 7) // 8 bytes (bits past the width cleared)."""
    tiff = _tiffcp(_tiff(width, height, 4, coded), ["-c", "none", "-r", str(height)])
    plain = _strip(tiff)
    stride = (width + 7) // 8
    rows = []
    for y in range(height):
        row = bytearray(0xFF ^ b for b in plain[y * stride:(y + 1) * stride])
        if width % 8:
            row[-1] &= (0xFF << (8 - width % 8)) & 0xFF
        rows.append(bytes(row))
    return rows
