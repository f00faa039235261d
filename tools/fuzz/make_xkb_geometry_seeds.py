#!/usr/bin/python3
"""Writes the XKEYBOARD seeds of the request-path fuzz target for the geometry, device,
debugging and by-name requests (corpus/requests/xkb_geometry_*): one client's requests in
each byte order, accepted by UseExtension first. XKEYBOARD is major 129 in the fuzz server.
The listing and by-name seeds name no component, so that they run no compiler as they stand."""
import struct

from xkb_seeds import request, write_seeds

ATOM_PRIMARY = 1  # predefined atoms, valid in every server
ATOM_SECONDARY = 2
ATOM_ARC = 3


def seeds(order):
    p = lambda fmt, *v: struct.pack(order + fmt, *v)
    counted = lambda s: (p("H", len(s)) + s + b"\0" * (-(2 + len(s)) % 4))
    shape = (p("IBBBx", ATOM_PRIMARY, 1, 0, 255)
             + p("BB2x", 2, 1) + p("hh", 0, 0) + p("hh", 18, 18))
    section = (p("IhhHHhBBBB2x", ATOM_SECONDARY, 1, 2, 300, 100, 0, 1, 1, 1, 1)
               + p("hhBB2x", 0, 0, 2, 0)
               + b"AE01" + p("hBB", 0, 0, 0) + b"AE02" + p("hBB", 2, 0, 1)
               + p("IBBhhhHHB3x", ATOM_ARC, 3, 0, 5, 6, 0, 40, 12, 1)
               + counted(b"Esc") + counted(b"fixed")
               + p("IB3x", ATOM_PRIMARY, 1) + p("BB2x", 0, 1) + b"KO01AE01")
    doodads = (p("IBBhhhBB6x", ATOM_PRIMARY, 1, 0, 0, 0, 0, 1, 0)
               + p("IBBhhhBBB5x", ATOM_SECONDARY, 4, 1, 7, 8, 0, 0, 0, 1)
               + p("IBBhhhBB6x", ATOM_ARC, 5, 0, 1, 2, 900, 1, 0) + counted(b"logo"))
    geometry = (p("HBBIHHHHHHBB2x", 0x100, 1, 1, ATOM_PRIMARY, 470, 180, 1, 2, 3, 1, 0, 1)
                + counted(b"helvetica") + counted(b"style") + counted(b"modern")
                + counted(b"black") + counted(b"white") + shape + section + doodads
                + b"AE01ALI1")
    leds = p("HHIIII", 0, 0x400, 0x3, 0x1, 0, 0x1) + p("II", ATOM_PRIMARY, 0) + \
        p("BBBBBBHI", 0x20, 0x02, 0x01, 0x08, 0x01, 0x01, 0x0001, 0x200)
    out = [
        request(order, 0, p("HH", 1, 0)),                                  # UseExtension 1.0
        request(order, 19, p("H2xI", 0x100, 0)),                           # GetGeometry
        request(order, 20, geometry),                                      # SetGeometry
        request(order, 19, p("H2xI", 0x100, ATOM_PRIMARY)),
        request(order, 24, p("HHBBBxHH", 0x200, 0x02, 1, 0, 0, 0x300, 0x400)),  # GetDeviceInfo
        request(order, 24, p("HHBBBxHH", 0x100, 0x1C, 0, 0, 0, 0x300, 0x400)),
        request(order, 25, p("HBBHH", 0x200, 0, 2, 0x02, 0)                # SetDeviceInfo
                + bytes([8, 0, 1, 1, 0, 0, 0, 0]) + bytes(8)),
        request(order, 25, p("HBBHH", 0x100, 0, 0, 0x1C, 1) + leds),
        request(order, 101, p("H2xIIII", 8, 0, 0, 0, 0) + b"fuzzing\0"),  # SetDebuggingFlags
        request(order, 22, p("HH", 0x100, 10) + bytes(6)),                # ListComponents
        request(order, 23, p("HHHBx", 0x100, 0, 0, 0) + bytes(6)),        # GetKbdByName
    ]
    return (b"B" if order == ">" else b"l") + b"".join(out)


def main():
    return write_seeds("xkb_geometry_requests", seeds)


if __name__ == "__main__":
    raise SystemExit(main())
