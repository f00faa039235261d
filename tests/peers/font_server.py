"""A scripted font server for the tests: it speaks the font service protocol (most significant
byte first clients only) on 127.0.0.1 and serves the BDF fonts it reads. Some font names make
it misbehave on purpose, so that the display server's handling of a broken peer can be seen:

  *slow*        the open is answered after a second
  *stall*       the open gets no answer, and nothing more is answered on that connection
  *cut*         the glyph images reply stops half-way and the connection is closed
  *lie-offset*  a glyph image offset points past the images sent
  *lie-count*   the metrics reply holds fewer metrics than characters asked for
  *lie-props*   a property name lies outside the font information's data block
  *lie-length*  a reply header claims about 4 GB of data
"""
import fnmatch
import socket
import struct
import threading
import time

PROTOCOL_MAJOR = 2


class BdfGlyph:
    __slots__ = ("code", "lb", "rb", "width", "ascent", "descent", "rows", "bits")

    def __init__(self, code, lb, rb, width, ascent, descent, bits):
        self.code, self.lb, self.rb, self.width = code, lb, rb, width
        self.ascent, self.descent, self.bits = ascent, descent, bits
        stride = (rb - lb + 7) // 8
        # The glyph's ink as strings of '#' and '.', one per scan line.
        self.rows = ["".join("#" if bits[y * stride + x // 8] >> (7 - x % 8) & 1 else "."
                             for x in range(rb - lb))
                     for y in range(ascent + descent)]

    @property
    def metrics(self):
        return (self.lb, self.rb, self.width, self.ascent, self.descent, 0)


class BdfFont:
    """The parts of a BDF file the protocol serves: name, properties, glyphs by code."""

    def __init__(self, path):
        self.properties = {}
        self.glyphs = {}
        self.default_char = None
        lines = iter(open(path, encoding="latin-1").read().splitlines())
        for line in lines:
            word, _, rest = line.partition(" ")
            if word == "FONT":
                self.name = rest.strip()
            elif word == "STARTPROPERTIES":
                for prop in lines:
                    if prop.startswith("ENDPROPERTIES"):
                        break
                    key, _, value = prop.partition(" ")
                    value = value.strip()
                    self.properties[key] = (value[1:-1].replace('""', '"')
                                            if value.startswith('"') else int(value))
            elif word == "STARTCHAR":
                self._read_char(lines)
        self.font_ascent = self.properties["FONT_ASCENT"]
        self.font_descent = self.properties["FONT_DESCENT"]
        self.default_char = self.properties.get("DEFAULT_CHAR", min(self.glyphs))
        codes = sorted(self.glyphs)
        self.first_row, self.last_row = codes[0] >> 8, codes[-1] >> 8
        self.first_col = min(c & 0xFF for c in codes)
        self.last_col = max(c & 0xFF for c in codes)

    def _read_char(self, lines):
        code = width = None
        for line in lines:
            word, _, rest = line.partition(" ")
            if word == "ENCODING":
                code = int(rest.split()[0])
            elif word == "DWIDTH":
                width = int(rest.split()[0])
            elif word == "BBX":
                w, h, xoff, yoff = map(int, rest.split())
            elif word == "BITMAP":
                bits = b""
                for row in lines:
                    if row.startswith("ENDCHAR"):
                        break
                    bits += bytes.fromhex(row.strip())[:(w + 7) // 8]
                if code is not None and code >= 0:
                    self.glyphs[code] = BdfGlyph(code, xoff, xoff + w, width, yoff + h, -yoff,
                                                 bits)
                return

    def glyph(self, code):
        """The glyph a character draws: its own, else the default character's."""
        return self.glyphs.get(code, self.glyphs.get(self.default_char))

    def charinfo(self, code):
        glyph = self.glyphs.get(code)
        return struct.pack(">hhhhhH", *(glyph.metrics if glyph else (0,) * 6))

    def bounds(self):
        metrics = [g.metrics for g in self.glyphs.values()]
        low = struct.pack(">hhhhhH", *[min(m[i] for m in metrics) for i in range(6)])
        high = struct.pack(">hhhhhH", *[max(m[i] for m in metrics) for i in range(6)])
        return low, high

    def font_info(self, lie_props=False):
        """XFONTINFO: header, bounds, ascent and descent, then the property offsets and
        their data block (padded to 4 bytes inside the block)."""
        low, high = self.bounds()
        flags = 1 if all((r << 8 | c) in self.glyphs
                         for r in range(self.first_row, self.last_row + 1)
                         for c in range(self.first_col, self.last_col + 1)) else 0
        head = struct.pack(">IBBBBBxBB", flags, self.first_row, self.first_col, self.last_row,
                           self.last_col, 0, self.default_char >> 8, self.default_char & 0xFF)
        head += low + high + struct.pack(">hh", self.font_ascent, self.font_descent)
        offsets, data = b"", b""
        for key, value in self.properties.items():
            name_at = len(data)
            data += key.encode()
            if isinstance(value, str):
                value_at = len(data)
                data += value.encode("latin-1")
                offsets += struct.pack(">IIIIB3x", name_at, len(key), value_at, len(value), 0)
            else:
                offsets += struct.pack(">IIiIB3x", name_at, len(key), value, 0, 2)
        if lie_props:
            offsets += struct.pack(">IIIIB3x", len(data) + 100, 8, 0, 0, 1)
        data += b"\0" * (-len(data) % 4)
        count = len(offsets) // 20
        return head + struct.pack(">II", count, len(data)) + offsets + data


def pad(data):
    return data + b"\0" * (-len(data) % 4)


class FontServer:
    """Serves the fonts of the given BDF files; start() runs it in a thread."""

    def __init__(self, paths, aliases=None):
        self.fonts = {}
        for path in paths:
            font = BdfFont(path)
            self.fonts[font.name] = font
        for alias, target in (aliases or {}).items():
            self.fonts[alias] = self.fonts[target]
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.connections = 0
        self.requests = []
        self.catalogues = []
        self.sockets = []
        self.closing = False

    @property
    def element(self):
        return f"tcp/127.0.0.1:{self.port}"

    def start(self):
        threading.Thread(target=self._accept, daemon=True).start()
        return self

    def stop(self):
        """Stops listening and closes every connection."""
        self.closing = True
        try:
            self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        except OSError:
            pass
        self.listener.close()
        for sock in self.sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _accept(self):
        while not self.closing:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            if self.closing:
                sock.close()
                return
            self.connections += 1
            self.sockets.append(sock)
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def match(self, pattern):
        pattern = pattern.lower()
        return [name for name in sorted(self.fonts)
                if fnmatch.fnmatchcase(name.lower(), pattern.replace("[", "[[]"))]

    def _serve(self, sock):
        with sock:
            try:
                Connection(self, sock).run()
            except (OSError, ConnectionError, struct.error):
                pass


class Connection:
    def __init__(self, server, sock):
        self.server, self.sock = server, sock
        self.sequence = 0
        self.open = {}  # font id -> name
        self.stalled = False

    def read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ConnectionError
            data += chunk
        return data

    def send(self, data):
        self.sock.sendall(data)

    def reply(self, data1, body):
        body = pad(body)
        self.send(struct.pack(">BBHI", 0, data1, self.sequence & 0xFFFF, 2 + len(body) // 4)
                  + body)

    def error(self, code, opcode, extra=b""):
        body = struct.pack(">IBBxx", 0, opcode, 0) + extra
        self.send(struct.pack(">BBHI", 1, code, self.sequence & 0xFFFF, 2 + len(body) // 4)
                  + body)

    def run(self):
        order, _, major, _, auth_units = struct.unpack(">BBHHH", self.read(8))
        self.read(auth_units * 4)
        assert order == 0x42 and major == PROTOCOL_MAJOR
        vendor = b"scripted font server"
        self.send(struct.pack(">HHHBBHH", 0, 2, 0, 0, 0, 0, 0))
        self.send(struct.pack(">IHHI", 3 + len(pad(vendor)) // 4, 0xFFFF, len(vendor), 1)
                  + pad(vendor))
        while True:
            opcode, data, units = struct.unpack(">BBH", self.read(4))
            body = self.read(units * 4 - 4)
            self.sequence += 1
            self.server.requests.append(opcode)
            if self.stalled:
                continue
            handler = getattr(self, f"op{opcode}", None)
            if handler is None:
                self.error(0, opcode)  # Request
            elif handler(data, body) == "close":
                return

    def font(self, body, opcode):
        fid = struct.unpack_from(">I", body)[0]
        if fid not in self.open:
            self.error(2, opcode, struct.pack(">I", fid))  # Font
            return None, None
        name = self.open[fid]
        return name, self.server.fonts[name]

    def op4(self, data, body):  # SetCatalogues
        names, at = [], 0
        for _ in range(data):
            names.append(body[at + 1:at + 1 + body[at]].decode("latin-1"))
            at += 1 + body[at]
        self.server.catalogues.append(names)

    def op11(self, data, body):  # SetResolution
        pass

    def op13(self, data, body):  # ListFonts
        max_names, length = struct.unpack_from(">IH", body)
        names = self.server.match(body[8:8 + length].decode("latin-1"))[:max_names]
        listed = b"".join(bytes([len(n)]) + n.encode("latin-1") for n in names)
        self.reply(0, struct.pack(">II", 0, len(names)) + listed)

    def op14(self, data, body):  # ListFontsWithXInfo
        max_names, length = struct.unpack_from(">IH", body)
        names = self.server.match(body[8:8 + length].decode("latin-1"))[:max_names]
        for i, name in enumerate(names):
            info = self.server.fonts[name].font_info()
            self.reply(len(name), struct.pack(">I", len(names) - i - 1) + info
                       + name.encode("latin-1"))
        self.reply(0, b"")

    def op15(self, data, body):  # OpenBitmapFont
        fid, _, _, length = struct.unpack_from(">IIIB", body)
        names = self.server.match(body[13:13 + length].decode("latin-1"))
        if not names:
            self.error(7, 15)  # Name
            return
        if "stall" in names[0]:
            self.stalled = True
            return
        if "slow" in names[0]:
            time.sleep(1)
        self.open[fid] = names[0]
        self.reply(0, struct.pack(">IB3x", 0, 1))

    def op16(self, data, body):  # QueryXInfo
        name, font = self.font(body, 16)
        if font is None:
            return
        info = font.font_info(lie_props="lie-props" in name)
        if "lie-length" in name:
            self.send(struct.pack(">BBHI", 0, 0, self.sequence & 0xFFFF, 0x3FFFFFFF) + info)
            return
        self.reply(0, info)

    def characters(self, body, at):
        count = struct.unpack_from(">I", body, at)[0]
        return [body[at + 4 + 2 * i] << 8 | body[at + 5 + 2 * i] for i in range(count)]

    def op18(self, data, body):  # QueryXExtents16
        name, font = self.font(body, 18)
        if font is None:
            return
        codes = self.characters(body, 4)
        if "lie-count" in name:
            codes = codes[:-1]
        self.reply(0, struct.pack(">I", len(codes) + ("lie-count" in name))
                   + b"".join(font.charinfo(c) for c in codes))

    def op20(self, data, body):  # QueryXBitmaps16
        name, font = self.font(body, 20)
        if font is None:
            return
        codes = self.characters(body, 8)
        offsets, images = b"", b""
        for code in codes:
            glyph = font.glyphs.get(code)
            bits = glyph.bits if glyph else b""
            offsets += struct.pack(">II", len(images), len(bits))
            images += bits
        if "lie-offset" in name:
            offsets = offsets[:-8] + struct.pack(">II", len(images) + 4, 8)
        message = struct.pack(">II", 0, len(codes)) + struct.pack(">I", len(images)) \
            + offsets + pad(images)
        whole = struct.pack(">BBHI", 0, 0, self.sequence & 0xFFFF, 2 + len(message) // 4) \
            + message
        if "cut" in name:
            self.send(whole[:len(whole) // 2])
            return "close"
        self.send(whole)

    def op21(self, data, body):  # CloseFont
        self.open.pop(struct.unpack_from(">I", body)[0], None)


def write_bdf(pcf, path, name):
    """Writes a PCF font (tests/peers/pcf_reader.PcfFont) as a BDF file under a new name."""
    out = [f"STARTFONT 2.1", f"FONT {name}", "SIZE 12 75 75",
           f"FONTBOUNDINGBOX 1 1 0 0"]
    props = dict(pcf.properties)
    props.update(FONT_ASCENT=pcf.font_ascent, FONT_DESCENT=pcf.font_descent,
                 DEFAULT_CHAR=pcf.default_char)
    out.append(f"STARTPROPERTIES {len(props)}")
    for key, value in props.items():
        out.append(f'{key} "{value}"' if isinstance(value, str) else f"{key} {value}")
    out.append("ENDPROPERTIES")
    out.append(f"CHARS {len(pcf.glyph_index)}")
    for code in sorted(pcf.glyph_index):
        m = pcf.metrics[pcf.glyph_index[code]]
        w, h = m.rsb - m.lsb, m.ascent + m.descent
        out += [f"STARTCHAR c{code}", f"ENCODING {code}", f"SWIDTH 500 0",
                f"DWIDTH {m.width} 0", f"BBX {w} {h} {m.lsb} {-m.descent}", "BITMAP"]
        for row in m.rows:
            bits = int(row.replace("#", "1").replace(".", "0") or "0", 2) << (-w % 8)
            out.append(f"{bits:0{(w + 7) // 8 * 2}X}" if w > 0 else "00")
        out.append("ENDCHAR")
    out.append("ENDFONT")
    with open(path, "w", encoding="latin-1") as f:
        f.write("\n".join(out) + "\n")
