#!/usr/bin/python3
"""Writes the XKEYBOARD seeds of the request-path fuzz target (corpus/requests/xkb_*): one
client's requests in each byte order, accepted by UseExtension first, then the compatibility
map, indicator and names requests with their variable parts. XKEYBOARD is major 129 in the
fuzz server."""
import struct
import sys

from xkb_seeds import request, write_seeds

ATOM_PRIMARY = 1  # a predefined atom, valid in every server


def seeds(order):
    p = lambda fmt, *v: struct.pack(order + fmt, *v)
    interp = lambda sym: p("IBBBB", sym, 0, 1, 0xFF, 0) + bytes([1, 0, 0x04, 0, 0, 0, 0, 0])
    imap = p("BBBBBBHI", 0x20, 0x02, 0x01, 0x08, 0x01, 0x01, 0x0001, 0x200)
    out = [
        request(order, 0, p("HH", 1, 0)),                                # UseExtension 1.0
        request(order, 10, p("HBBHH", 0x100, 0x0F, 0, 0, 3)),            # GetCompatMap
        request(order, 10, p("HBBHH", 0x100, 0x12, 1, 0, 0)),
        request(order, 11, p("HBBBBHH2x", 0x100, 0, 1, 0, 0x05, 69, 2)  # SetCompatMap
                + interp(0x61) + interp(0x62) + p("BBH", 0, 1, 0) + p("BBH", 0, 4, 2)),
        request(order, 11, p("HBBBBHH2x", 0x100, 0, 0, 1, 0, 3, 0)),
        request(order, 12, p("H2x", 0x100)),                              # GetIndicatorState
        request(order, 13, p("H2xI", 0x100, 0xFF)),                       # GetIndicatorMap
        request(order, 14, p("H2xI", 0x100, 0x81) + imap + imap),        # SetIndicatorMap
        request(order, 15, p("HHH2xI", 0x100, 0x300, 0x400, ATOM_PRIMARY)),  # GetNamedIndicator
        request(order, 16, p("HHH2xIBBBBxBBBBBHI", 0x100, 0x300, 0x400, ATOM_PRIMARY,
                             1, 1, 1, 1, 0, 0x02, 1, 0x08, 0x01, 0x0002, 0)),  # SetNamedIndicator
        request(order, 17, p("H2xI", 0x100, 0x3FFF)),                     # GetNames
        request(order, 18, p("HHIBBBBIBBBBBxH", 0x100, 0x0001, 0x3FC1, 4, 1, 0, 2,
                             0x00000003, 0x03, 1, 9, 2, 1, 0)               # SetNames
                + p("I", ATOM_PRIMARY)                                      # keycodes
                + p("I", 0)                                                 # type 4
                + bytes([0, 2, 0, 0]) + p("II", ATOM_PRIMARY, 0)            # levels of type 1
                + p("II", ATOM_PRIMARY, 0)                                  # indicators 0, 1
                + p("I", ATOM_PRIMARY)                                      # virtual modifier 0
                + p("II", 0, ATOM_PRIMARY)                                  # groups 1, 2
                + b"AB01AB02"                                               # keys 9, 10
                + b"AB01ALI1"                                               # one alias
                + p("I", ATOM_PRIMARY)),                                    # a radio group
        request(order, 17, p("H2xI", 0x100, 0x3FFF)),
    ]
    return (b"B" if order == ">" else b"l") + b"".join(out)


def main():
    return write_seeds("xkb_requests", seeds)


if __name__ == "__main__":
    sys.exit(main())
