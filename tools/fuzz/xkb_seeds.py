"""What the XKEYBOARD seed writers share: a request to the extension (major 129 in the fuzz
server) and the writing of one client's requests in each byte order into corpus/requests."""
import os
import struct

MAJOR = 129


def request(order, minor, body):
    body = body + b"\0" * (-len(body) % 4)
    return struct.pack(order + "BBH", MAJOR, minor, 1 + len(body) // 4) + body


def write_seeds(name, seeds):
    """Writes seeds(order) as corpus/requests/NAME_lsb and NAME_msb."""
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "requests")
    for suffix, order in (("lsb", "<"), ("msb", ">")):
        with open(os.path.join(folder, f"{name}_{suffix}"), "wb") as f:
            f.write(seeds(order))
    return 0
