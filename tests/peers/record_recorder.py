"""A recording client on python3-xlib's Xlib.ext.record, run by test_record.py.

argv: display, element headers, comma-separated client specifiers, range kind ("requests":
core requests 1-127 and every extension request; "clients": client started and died). The
context is created and enabled on one connection; once StartOfData arrives the context id is
printed as a JSON line, and at EndOfData every reply received as another JSON line.
"""
import json
import sys

from Xlib import display
from Xlib.ext import record

ZERO8 = (0, 0)
ZERO_EXT = (0, 0, 0, 0)


def main():
    name, headers, specifiers, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    clients = [int(s, 0) for s in specifiers.split(",")]
    rng = {"core_requests": ZERO8, "core_replies": ZERO8, "ext_requests": ZERO_EXT,
           "ext_replies": ZERO_EXT, "delivered_events": ZERO8, "device_events": ZERO8,
           "errors": ZERO8, "client_started": False, "client_died": False}
    if kind == "requests":
        rng["core_requests"] = (1, 127)
        rng["ext_requests"] = (128, 255, 0, 255)
    else:
        rng["client_started"] = True
        rng["client_died"] = True
    data = display.Display(name)
    context = data.record_create_context(headers, clients, [rng])
    replies = []

    def received(reply):
        replies.append({"category": reply.category, "swapped": bool(reply.client_swapped),
                        "id_base": reply.id_base, "header": reply.element_header,
                        "sequence": reply.recorded_sequence_number,
                        "data": bytes(reply.data).hex()})
        if reply.category == record.StartOfData:
            print(json.dumps({"context": context}), flush=True)

    data.record_enable_context(context, received)
    print(json.dumps(replies), flush=True)


if __name__ == "__main__":
    main()
