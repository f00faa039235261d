"""A small reader of PCF font files (the X bitmap font format of xfonts-base), written from
the format's public description: enough to give each character's metrics and ink bitmap, so
that tests can compare what the server draws with the font file itself."""
import gzip
import struct

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

PCF_COMPRESSED_METRICS = 0x100


class Glyph:
    def __init__(self, lb, rb, width, ascent, descent):
        self.lb, self.rb, self.width, self.ascent, self.descent = lb, rb, width, ascent, descent
        self.rows = []  # ascent + descent strings of '#'/'.', rb - lb wide


class PcfFont:
    def __init__(self, path):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x01fcp":
            raise ValueError("not a PCF file")
        (count,) = struct.unpack_from("<I", self.data, 4)
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<IIII", self.data, 8 + 16 * i)
            self.tables[kind] = (fmt, size, offset)
        self.metrics = self._metrics()
        self.bitmaps = self._bitmaps()
        self.encoding, self.default_char, self.cols, self.rows = self._encodings()
        self.font_ascent, self.font_descent = self._accelerators()

    def _table(self, kind):
        fmt, _, offset = self.tables[kind]
        (stored,) = struct.unpack_from("<I", self.data, offset)
        big = bool(stored & 4)
        return stored, offset + 4, ">" if big else "<"

    def _metrics(self):
        fmt, at, e = self._table(PCF_METRICS)
        out = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(e + "H", self.data, at)
            at += 2
            for i in range(n):
                lb, rb, w, a, d = struct.unpack_from("5B", self.data, at + 5 * i)
                out.append(Glyph(lb - 0x80, rb - 0x80, w - 0x80, a - 0x80, d - 0x80))
        else:
            (n,) = struct.unpack_from(e + "I", self.data, at)
            at += 4
            for i in range(n):
                lb, rb, w, a, d, _ = struct.unpack_from(e + "5hH", self.data, at + 12 * i)
                out.append(Glyph(lb, rb, w, a, d))
        return out

    def _bitmaps(self):
        fmt, at, e = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(e + "I", self.data, at)
        at += 4
        offsets = struct.unpack_from(e + "%dI" % n, self.data, at)
        at += 4 * n
        sizes = struct.unpack_from(e + "4I", self.data, at)
        at += 16
        pad = 1 << (fmt & 3)
        unit = 1 << ((fmt >> 4) & 3)
        msbit = bool(fmt & 8)
        msbyte = bool(fmt & 4)
        base = at
        for glyph, offset in zip(self.metrics, offsets):
            width = glyph.rb - glyph.lb
            height = glyph.ascent + glyph.descent
            stride = ((width + 7) // 8 + pad - 1) // pad * pad
            rows = []
            for y in range(height):
                row = bytearray(self.data[base + offset + y * stride:
                                          base + offset + (y + 1) * stride])
                if msbyte != msbit and unit > 1:
                    for u in range(0, len(row), unit):
                        row[u:u + unit] = row[u:u + unit][::-1]
                bits = ""
                for x in range(width):
                    byte = row[x // 8]
                    bit = (byte >> (7 - x % 8)) & 1 if msbit else (byte >> (x % 8)) & 1
                    bits += "#" if bit else "."
                rows.append(bits)
            glyph.rows = rows
        return sizes

    def _encodings(self):
        fmt, at, e = self._table(PCF_BDF_ENCODINGS)
        c1, c2, r1, r2, default = struct.unpack_from(e + "5H", self.data, at)
        at += 10
        cols = c2 - c1 + 1
        count = cols * (r2 - r1 + 1)
        indexes = struct.unpack_from(e + "%dH" % count, self.data, at)
        encoding = {}
        for i, index in enumerate(indexes):
            if index != 0xFFFF:
                encoding[((r1 + i // cols) << 8) | (c1 + i % cols)] = index
        return encoding, default, (c1, c2), (r1, r2)

    def _accelerators(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        fmt, at, e = self._table(kind)
        # noOverlap .. padding: 8 bytes, then the 32-bit font ascent and descent.
        ascent, descent = struct.unpack_from(e + "ii", self.data, at + 8)
        return ascent, descent

    def glyph(self, code):
        """The glyph a character draws: its own, else the default character's, else None."""
        index = self.encoding.get(code)
        if index is None:
            index = self.encoding.get(self.default_char)
        return None if index is None else self.metrics[index]


def font_file(directory, xlfd):
    """The file a fonts.dir lists for a name (compared ignoring case)."""
    with open(directory + "/fonts.dir") as f:
        for line in f.readlines()[1:]:
            name, _, file_name = line.strip().partition(" ")
            if file_name.strip().lower() == xlfd.lower():
                return directory + "/" + name
    raise KeyError(xlfd)
