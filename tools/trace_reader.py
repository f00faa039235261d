#!/usr/bin/python3
"""Reads a protocol trace file and prints one line per record; exits with status 1 at the
first byte that does not belong to a record.

Lines: "marker MODE TIME", "request SOCKET SEQUENCE OPCODE BYTES UNITS", "unknown SOCKET
OPCODE", "reply SOCKET BYTES", "event SOCKET CODE", "setup SOCKET BYTES", "refused SOCKET
REASON-BYTES", "accepted SOCKET BYTES". BYTES counts the record with its two-byte head (and,
for replies in mode 2, the reply data that follows it).
"""
import struct
import sys


class TraceError(Exception):
    pass


def need(data, offset, count):
    if offset + count > len(data):
        raise TraceError(f"record at {offset} needs {count} bytes, {len(data) - offset} left")


def plausible_head(data, offset):
    return offset + 2 <= len(data) and 1 <= data[offset + 1] <= 8


def read(data):
    lines, offset, mode = [], 0, None
    while offset < len(data):
        need(data, offset, 2)
        socket, kind = data[offset], data[offset + 1]
        start, offset = offset, offset + 2
        if kind == 7:
            need(data, offset, 6)
            mode, when = struct.unpack_from("<HI", data, offset)
            if mode not in (1, 2):
                raise TraceError(f"marker at {start} with mode {mode}")
            offset += 6
            lines.append(f"marker {mode} {when}")
            continue
        if mode is None:
            raise TraceError("the file does not start with a marker")
        if kind == 2:
            need(data, offset, 4)
            sequence, units = struct.unpack_from("<HH", data, offset)
            offset += 4
            need(data, offset, 4 * units)
            opcode = data[offset] if units else -1
            offset += 4 * units
            lines.append(f"request {socket} {sequence} {opcode} {offset - start} {units}")
        elif kind == 6:
            need(data, offset, 4)
            lines.append(f"unknown {socket} {data[offset]}")
            offset += 4
        elif kind == 1:
            need(data, offset, 32)
            units = struct.unpack_from("<I", data, offset + 4)[0]
            whole = 32 + 4 * units
            if mode == 2:
                need(data, offset, whole)
                offset += whole
            elif units and not plausible_head(data, offset + 32):
                # A QueryFont reply's record holds its 60 fixed bytes; other records hold
                # the whole reply.
                fixed = 60 if plausible_head(data, offset + 60) or offset + 60 == len(data) \
                    else whole
                need(data, offset, fixed)
                offset += fixed
            else:
                offset += 32
            lines.append(f"reply {socket} {offset - start}")
        elif kind == 4:
            need(data, offset, 32)
            lines.append(f"event {socket} {data[offset] & 0x7F}")
            offset += 32
        elif kind == 8:
            need(data, offset, 4)
            units = struct.unpack_from("<H", data, offset + 2)[0]
            if units * 4 < 16:
                raise TraceError(f"set-up record at {start} too short")
            need(data, offset, 4 * units)
            offset += 4 * units
            lines.append(f"setup {socket} {offset - start}")
        elif kind in (3, 5):
            need(data, offset, 8)
            prefix = data[offset:offset + 8]
            offset += 8
            need(data, offset, 2)
            if data[offset + 1] != kind:
                raise TraceError(f"set-up answer at {start} without its second record")
            offset += 2
            if kind == 3:
                count = prefix[1]
                need(data, offset, count)
                offset += count
                lines.append(f"refused {socket} {count}")
            else:
                count = 4 * struct.unpack_from("<H", prefix, 6)[0]
                need(data, offset, count)
                offset += count
                lines.append(f"accepted {socket} {count}")
        else:
            raise TraceError(f"unknown record type {kind} at {start}")
    return lines


def main():
    if len(sys.argv) != 2:
        print("usage: trace_reader.py FILE", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        for line in read(data):
            print(line)
    except TraceError as error:
        print(f"trace_reader.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
