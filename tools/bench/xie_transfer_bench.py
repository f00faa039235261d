#!/usr/bin/python3
"""The image extension's photo transfer against its anchors, measured in one run.

    tools/bench/xie_transfer_bench.py [--server PATH] [--repeat N] [--only bytes|g4|jpeg ...]

1. A 2048 x 2048 byte image in through ImportClientPhoto and out through ExportClientPhoto
   (UNCOMPRESSED-SINGLE in, another scanline pad and fill order out, so that it is decoded and
   packed), against core PutImage plus GetImage of the same number of image bytes.
2. A G4 A4 page (1728 x 2292, 200 dpi) imported into a photomap as bit lines, against
   libtiff's decode of the same strip (Pillow's TIFF reader).
3. A 2048 x 2048 grey JPEG (quality 75) imported into a photomap as byte lines, against
   libjpeg-turbo's decode of the same stream (Pillow's JPEG reader).

Each line gives both times (the best of the repeats) and the ratio anchor / ours; 1 would be
as fast as the anchor. The extension's times include sending the data and reading the result
back over the connection (1) or waiting for the flo to take it all (2, 3), as a client sees
them.
"""
import argparse
import io
import os
import socket
import sys
import time

import numpy as np
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "peers"))
from x11perf_images import ROOT, start_server, stop_server  # noqa: E402

import xie_client as xc  # noqa: E402
from xie_client import XieClient  # noqa: E402

CHUNK = 200 * 1024


def connect(display):
    """An XIE client whose small requests are not held back behind unacknowledged large ones."""
    x = XieClient(display, "<")
    x.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return x


def best(function, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def start_flo(x, elements, data, flo_id):
    """Starts the flo in a new photospace and sends it data in pieces; returns the photospace."""
    space = x.info["rid_base"] + 0x1000 + flo_id
    x.resource(xc.CREATE_PHOTOSPACE, space)
    x.execute_immediate(space, flo_id, b"".join(elements), count=len(elements), notify=False)
    for at in range(0, len(data), CHUNK):
        x.put_client_data(space, flo_id, 1, data[at:at + CHUNK], final=at + CHUNK >= len(data))
    return space


def xie_round_trip(x, elements, data, flo_id):
    """Runs the flo: sends data, reads band 0 of element 2 back; returns the bytes."""
    space = start_flo(x, elements, data, flo_id)
    out = []
    while True:
        reply = x.get_client_data(space, flo_id, 2, 1 << 20)
        assert reply[0] == 1, reply[:32]
        count = x.unpack("I", reply, 8)[0]
        out.append(reply[32:32 + count])
        if reply[1] == 1:
            break
    x.resource(xc.DESTROY_PHOTOSPACE, space)
    return b"".join(out)


def xie_import(x, elements, data, flo_id):
    """Runs the flo into a photomap: sends data and waits until the flo has taken it all."""
    space = start_flo(x, elements, data, flo_id)
    x.resource(xc.DESTROY_PHOTOSPACE, space)
    errors = x.errors_until_sync()
    assert errors == [], errors


def photomap_sink(x):
    """ExportPhotomap of the canonical lines (server choice 0): the import's cost alone."""
    photomap = x.info["rid_base"] + 0x2000
    x.resource(xc.CREATE_PHOTOMAP, photomap)
    return x.export_photomap(1, photomap, technique=1, params=b"")


def bench_bytes(display, repeat):
    import xcffib
    import xcffib.xproto as xp
    side = 2048
    image = np.random.default_rng(1).integers(0, 256, (side, side), dtype=np.uint8).tobytes()
    x = connect(display)
    elements = [
        x.import_client_photo(1, (side, 0, 0), (side, 0, 0), (256, 0, 0), technique=2,
                              params=x.decode_uncompressed_single(2, 2, 8, 0, 1)),
        x.export_client_photo(1, notify=1, technique=2,
                              params=x.encode_uncompressed_single(1, 1, 8, 4)),
    ]
    counter = iter(range(1, 1 << 20))
    ours = best(lambda: xie_round_trip(x, elements, image, next(counter)), repeat)
    assert xie_round_trip(x, elements, image, 999) == image
    x.close()

    conn = xcffib.connect(display=f"127.0.0.1:{display}")
    screen = conn.get_setup().roots[0]
    depth = screen.root_depth
    # The same image bytes at the screen's depth (4 bytes a pixel): a quarter of the rows.
    width, height = side, side // 4
    pixmap, gc = conn.generate_id(), conn.generate_id()
    conn.core.CreatePixmap(depth, pixmap, screen.root, width, height)
    conn.core.CreateGC(gc, pixmap, 0, [])
    rows = CHUNK // (4 * width)

    def core():
        for y in range(0, height, rows):
            count = min(rows, height - y)
            conn.core.PutImage(xp.ImageFormat.ZPixmap, pixmap, gc, width, count, 0, y, 0, depth,
                               count * width * 4, image[y * width * 4:(y + count) * width * 4])
        conn.core.GetImage(xp.ImageFormat.ZPixmap, pixmap, 0, 0, width, height,
                           0xFFFFFFFF).reply()

    anchor = best(core, repeat)
    conn.disconnect()
    return ours, anchor


def a4_page():
    page = Image.new("1", (1728, 2292), 1)
    draw = ImageDraw.Draw(page)
    generator = np.random.default_rng(2)
    for line in range(90):
        y = 80 + line * 24
        x = 100
        while x < 1600:
            word = int(generator.integers(20, 120))
            draw.rectangle([x, y, x + word, y + 14], fill=0)
            x += word + int(generator.integers(10, 30))
    return page


def time_import(x, importer, data, image_file, bits, repeat):
    """Imports of the encoded data by the importer element into a photomap, timed (the best of
    repeat); then the photo exported back uncompressed at bits a pixel; and the best time PIL
    takes to decode the same image from its file. The client is closed at the end."""
    elements = [importer, photomap_sink(x)]
    counter = iter(range(1, 1 << 20))
    ours = best(lambda: xie_import(x, elements, data, next(counter)), repeat)
    check = [importer, x.export_client_photo(1, notify=1, technique=2,
                                             params=x.encode_uncompressed_single(2, 2, bits, 1))]
    decoded = xie_round_trip(x, check, data, 999)
    x.close()
    anchor = best(lambda: Image.open(io.BytesIO(image_file)).load(), repeat)
    return ours, decoded, anchor


def bench_g4(display, repeat):
    page = a4_page()
    out = io.BytesIO()
    page.save(out, format="TIFF", compression="group4", strip_size=1 << 24)
    tiff = out.getvalue()
    info = Image.open(io.BytesIO(tiff))
    (offset,), (count,) = info.tag_v2[273], info.tag_v2[279]
    strip = tiff[offset:offset + count]
    x = connect(display)
    width, height = page.size
    importer = x.import_client_photo(1, (width, 0, 0), (height, 0, 0), (2, 0, 0), technique=8,
                                     params=x.decode_fax(2, 1, 0))
    ours, decoded, anchor = time_import(x, importer, strip, tiff, 1, repeat)
    assert decoded == page.tobytes()
    return ours, anchor


def bench_jpeg(display, repeat):
    side = 2048
    y, xx = np.mgrid[0:side, 0:side].astype(np.float64)
    grey = (128 + 100 * np.sin(xx / 37.0) * np.cos(y / 53.0)).astype(np.uint8)
    out = io.BytesIO()
    Image.fromarray(grey).save(out, format="JPEG", quality=75)
    stream = out.getvalue()
    x = connect(display)
    importer = x.import_client_photo(1, (side, 0, 0), (side, 0, 0), (256, 0, 0), technique=10,
                                     params=x.decode_jpeg(1, 1, 0))
    ours, decoded, anchor = time_import(x, importer, stream, stream, 8, repeat)
    decoded = np.frombuffer(decoded, np.uint8)
    reference = np.asarray(Image.open(io.BytesIO(stream)), np.int16).reshape(-1)
    assert np.abs(decoded.astype(np.int16) - reference).max() <= 1
    return ours, anchor


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(ROOT, "build", "tessellanx"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--only", choices=["bytes", "g4", "jpeg"], action="append",
                        help="run only this benchmark (may be given more than once)")
    args = parser.parse_args()
    process, display, folder = start_server(args.server)
    try:
        for key, name, bench in [
                ("bytes", "2048x2048 bytes in and out vs PutImage+GetImage", bench_bytes),
                ("g4", "G4 A4 page import vs libtiff decode", bench_g4),
                ("jpeg", "JPEG 2048x2048 import vs libjpeg-turbo decode", bench_jpeg)]:
            if args.only and key not in args.only:
                continue
            ours, anchor = bench(display, args.repeat)
            print(f"{name}: ours {ours * 1000:.1f} ms, anchor {anchor * 1000:.1f} ms, "
                  f"ratio {anchor / ours:.2f}")
    finally:
        stop_server(process, folder)


if __name__ == "__main__":
    main()
