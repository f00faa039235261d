"""A reader of the PCF font files Debian's xfonts packages install, for checking what the
server reports against the files themselves: per-character metrics by encoding, the
accelerator values, the properties and the glyph bitmaps."""
import gzip
import struct

PROPERTIES = 1 << 0
ACCELERATORS = 1 << 1
METRICS = 1 << 2
BITMAPS = 1 << 3
INK_METRICS = 1 << 4
BDF_ENCODINGS = 1 << 5
BDF_ACCELERATORS = 1 << 8

COMPRESSED_METRICS = 0x100
ACCEL_WITH_INK_BOUNDS = 0x100
MSB_FIRST = 1 << 2


class Metrics:
    __slots__ = ("lsb", "rsb", "width", "ascent", "descent", "attributes", "rows")

    def __init__(self, lsb, rsb, width, ascent, descent, attributes):
        self.lsb, self.rsb, self.width = lsb, rsb, width
        self.ascent, self.descent, self.attributes = ascent, descent, attributes
        # The glyph's ink, ascent + descent strings of '#' and '.', rsb - lsb wide.
        self.rows = []

    @property
    def lb(self):
        return self.lsb

    @property
    def rb(self):
        return self.rsb

    def as_tuple(self):
        return (self.lsb, self.rsb, self.width, self.ascent, self.descent, self.attributes)


class PcfFont:
    def __init__(self, path):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            self.data = f.read()
        assert self.data[:4] == b"\x01fcp", path
        count = struct.unpack_from("<I", self.data, 4)[0]
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<IIII", self.data, 8 + 16 * i)
            self.tables[kind] = (fmt, offset)
        self._read_metrics()
        self._read_bitmaps()
        self._read_encodings()
        self._read_accelerators()
        self._read_properties()

    def _table(self, kind):
        fmt, offset = self.tables[kind]
        stored = struct.unpack_from("<I", self.data, offset)[0]
        order = ">" if stored & MSB_FIRST else "<"
        return stored, order, offset + 4

    def _read_metrics(self):
        self.metrics = self._metrics_table(METRICS)
        # The tight ink boxes, when the file carries them; else the same as the metrics.
        self.ink_metrics = (self._metrics_table(INK_METRICS) if INK_METRICS in self.tables
                            else self.metrics)

    def _metrics_table(self, kind):
        fmt, order, at = self._table(kind)
        metrics = []
        if fmt & COMPRESSED_METRICS:
            count = struct.unpack_from(order + "H", self.data, at)[0]
            for i in range(count):
                raw = self.data[at + 2 + 5 * i: at + 7 + 5 * i]
                metrics.append(Metrics(*[b - 0x80 for b in raw], 0))
        else:
            count = struct.unpack_from(order + "I", self.data, at)[0]
            for i in range(count):
                metrics.append(Metrics(*struct.unpack_from(order + "hhhhhH", self.data,
                                                           at + 4 + 12 * i)))
        return metrics

    def _read_bitmaps(self):
        fmt, order, at = self._table(BITMAPS)
        count = struct.unpack_from(order + "I", self.data, at)[0]
        offsets = struct.unpack_from(order + "%dI" % count, self.data, at + 4)
        base = at + 4 + 4 * count + 16
        pad = 1 << (fmt & 3)
        unit = 1 << ((fmt >> 4) & 3)
        msbit = bool(fmt & 8)
        msbyte = bool(fmt & MSB_FIRST)
        for glyph, offset in zip(self.metrics, offsets):
            width = glyph.rsb - glyph.lsb
            stride = ((width + 7) // 8 + pad - 1) // pad * pad
            rows = []
            for y in range(glyph.ascent + glyph.descent):
                start = base + offset + y * stride
                row = bytearray(self.data[start:start + stride])
                if msbyte != msbit and unit > 1:
                    for u in range(0, len(row), unit):
                        row[u:u + unit] = row[u:u + unit][::-1]
                rows.append("".join(
                    "#" if (row[x // 8] >> (7 - x % 8 if msbit else x % 8)) & 1 else "."
                    for x in range(width)))
            glyph.rows = rows

    def _read_encodings(self):
        fmt, order, at = self._table(BDF_ENCODINGS)
        (self.first_col, self.last_col, self.first_row, self.last_row,
         self.default_char) = struct.unpack_from(order + "5h", self.data, at)
        columns = self.last_col - self.first_col + 1
        rows = self.last_row - self.first_row + 1
        self.glyph_index = {}
        for i in range(columns * rows):
            index = struct.unpack_from(order + "H", self.data, at + 10 + 2 * i)[0]
            if index != 0xFFFF:
                row, col = divmod(i, columns)
                self.glyph_index[((self.first_row + row) << 8) | (self.first_col + col)] = index

    def _read_accelerators(self):
        kind = BDF_ACCELERATORS if BDF_ACCELERATORS in self.tables else ACCELERATORS
        fmt, order, at = self._table(kind)
        flags = self.data[at:at + 8]
        self.draw_direction = flags[6]
        self.font_ascent, self.font_descent = struct.unpack_from(order + "ii", self.data, at + 8)

    def _read_properties(self):
        fmt, order, at = self._table(PROPERTIES)
        count = struct.unpack_from(order + "I", self.data, at)[0]
        entries = [struct.unpack_from(order + "IbI", self.data, at + 4 + 9 * i)
                   for i in range(count)]
        strings_at = at + 4 + 9 * count + ((4 - (count & 3)) & 3)
        strings_at += 4
        self.properties = {}
        for name_offset, is_string, value in entries:
            name = self._string(strings_at + name_offset)
            self.properties[name] = self._string(strings_at + value) if is_string else value

    def _string(self, at):
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def metrics_of(self, code, ink=True):
        """The (ink) metrics of the character (row << 8 | column), or None when it has no
        glyph."""
        index = self.glyph_index.get(code)
        if index is None:
            return None
        return (self.ink_metrics if ink else self.metrics)[index]

    def glyph(self, code):
        """The glyph a character draws: its own, else the default character's, else None."""
        index = self.glyph_index.get(code)
        if index is None:
            index = self.glyph_index.get(self.default_char)
        return None if index is None else self.metrics[index]


def font_file(directory, xlfd):
    """The file a fonts.dir lists for a name (compared ignoring case)."""
    with open(directory + "/fonts.dir") as f:
        for line in f.readlines()[1:]:
            name, _, file_name = line.strip().partition(" ")
            if file_name.strip().lower() == xlfd.lower():
                return directory + "/" + name
    raise KeyError(xlfd)
