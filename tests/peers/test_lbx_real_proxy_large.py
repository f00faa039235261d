"""Large requests through the LBX proxy of the X distribution (when TX_LBXPROXY names it) that
lose their client midway or that the server refuses: a client killed while the proxy sends its
image in large-request pieces, clients whose requests are longer than the server takes with
more requests right behind (each refused alone, with its own sequence numbers), and such
clients killed while they write, also slowly while the proxy still reads their requests. Each
round the proxy lives on, its other clients' requests arrive whole and a new client is
served."""
import os
import random
import re
import select
import struct
import threading
import time

import pytest
import xcffib
import xcffib.record
import xcffib.xproto as xp
from Xlib import display as xlib_display
from Xlib.ext import record

from peer_helpers import same_pixels
from test_lbx_real_proxy import (AVAILABLE, ANSWER_SECONDS, BIG_IMAGE, MAXIMUM_REQUEST,
                                 BusyClient, ScriptedClient, big_image_pixels, new_client_served,
                                 proxies_gone, put_image_big_form, reply_of, take_messages)
from test_lbx_real_proxy import open_server, proxies  # noqa: F401 (fixtures)

# LbxBeginLargeRequest's minor opcode.
BEGIN_LARGE = 35
# The pieces of a client's big request come to the proxy in writes of this size, this many
# seconds apart.
IMAGE_WRITE = 65536
IMAGE_PACE = 0.01
ROUNDS = 3
SENDERS = 3
# A request past the limit, by this many bytes, and the PutImage right behind it.
OVER = 8
BEHIND_BYTES = 320 * 1024
# An offender's connection ends, or its round trip is answered, within this many seconds.
OFFENDER_SECONDS = 15
# A killed client's connection ends at most this long after the large requests of the link
# have ended (a close the server held for a stalled request would come 10 s after).
CLOSE_AFTER_END_SECONDS = 5


class ImageSender(threading.Thread):
    """A client of the proxy that puts the big image on a pixmap of its own in big-request
    form, in 64 KB writes 10 ms apart, then asks GetInputFocus: answer is the GetInputFocus's
    answer, or failure what ended the client (an exception's name and text)."""

    def __init__(self, display, name, seed):
        super().__init__(daemon=True)
        self.client = ScriptedClient(display, name)
        self.bpp = next(f[1] for f in self.client.info["pixmap_formats"] if f[0] == 24)
        self.pixels = big_image_pixels(seed, self.bpp)
        self.client.enable_big_requests()
        width, height = BIG_IMAGE
        self.pixmap, gc = self.client.rid_base | 1, self.client.rid_base | 2
        self.client.request(53, struct.pack("<IIHH", self.pixmap, self.client.screen["root"],
                                            width, height), detail=24)
        self.client.request(55, struct.pack("<III", gc, self.pixmap, 0))
        self.image = put_image_big_form(self.pixmap, gc, width, height, 24, self.pixels)
        self.answer = None
        self.failure = None
        self.done_at = None  # when the answer or the failure came (monotonic clock)

    def run(self):
        starts = range(0, len(self.image), IMAGE_WRITE)
        try:
            for count, start in enumerate(starts):
                if count:
                    time.sleep(IMAGE_PACE)  # the client's pace
                self.client.raw.sock.sendall(self.image[start:start + IMAGE_WRITE])
            self.client.request(43)
            self.answer = self.client.raw.next_answer()
        except (OSError, EOFError) as error:
            self.failure = type(error).__name__, str(error)
        self.done_at = time.monotonic()


class LargeRequestWatch(threading.Thread):
    """Records one client's LbxBeginLargeRequest on a RECORD context of its own connection:
    begun is set once the server has taken the client's first large request."""

    def __init__(self, server, client_base):
        super().__init__(daemon=True)
        self.server = server
        self.display = xlib_display.Display(server.name)
        major = self.display.query_extension("LBX").major_opcode
        ranges = {"core_requests": (0, 0), "core_replies": (0, 0),
                  "ext_requests": (major, major, BEGIN_LARGE, BEGIN_LARGE),
                  "ext_replies": (0, 0, 0, 0), "delivered_events": (0, 0),
                  "device_events": (0, 0), "errors": (0, 0), "client_started": False,
                  "client_died": False}
        self.context = self.display.record_create_context(0, [client_base], [ranges])
        self.started = threading.Event()
        self.begun = threading.Event()

    def run(self):
        self.display.record_enable_context(self.context, self.received)

    def received(self, reply):
        if reply.category == record.StartOfData:
            self.started.set()
        elif reply.category == record.FromClient:
            self.begun.set()

    def finish(self):
        control = xcffib.connect(display=self.server.name)
        try:
            control(xcffib.record.key).DisableContext(self.context, is_checked=True).check()
        finally:
            control.disconnect()
        self.join(ANSWER_SECONDS)
        self.display.close()


def took_a_large_request(watch, sender):
    """Waits until the server has taken the sender's LbxBeginLargeRequest (true) or the sender
    is done without one (false: the proxy sent its image whole); fails after ANSWER_SECONDS."""
    deadline = time.monotonic() + ANSWER_SECONDS
    while not watch.begun.wait(0.01):
        if not sender.is_alive():
            return watch.begun.is_set()
        assert time.monotonic() < deadline, \
            f"the server took no large request of the victim, whose writes go on" \
            f"{proxies_gone()}"
    return True


def kill_a_sender_mid_pieces(server, proxy, direct, round_index):
    """One round: three senders put their images, and the first is killed once the server has
    taken its LbxBeginLargeRequest (its pieces are still coming then). False when the proxy
    sent that image whole: nobody is killed."""
    senders = [ImageSender(proxy.display, f"sender {index} of round {round_index}",
                           SENDERS * round_index + index) for index in range(SENDERS)]
    victim = senders[0]
    watch = LargeRequestWatch(server, victim.client.rid_base)
    try:
        watch.start()
        assert watch.started.wait(ANSWER_SECONDS), "the recording did not start"
        for sender in senders:
            sender.start()
        killed = took_a_large_request(watch, victim)
        if killed:
            direct.core.KillClient(victim.pixmap)
            reply_of(direct, direct.core.GetInputFocus(), "the killer's GetInputFocus")
        for sender in senders:
            sender.join(3 * ANSWER_SECONDS)
            assert not sender.is_alive(), f"a sender still writes{proxies_gone()}"
        if killed:
            # The proxy closed the killed client's connection, once told: when the large
            # requests of the link had ended (the victim's own, written whole by then, and the
            # others'), not after the wait a stalled request gets.
            assert victim.failure is not None and victim.failure[0] != "TimeoutError", \
                f"round {round_index}: the killed sender: {victim.failure or victim.answer}" \
                f"{proxies_gone()}"
            last = max(sender.done_at for sender in senders[1:])
            assert victim.done_at - last < CLOSE_AFTER_END_SECONDS, \
                f"round {round_index}: the killed sender ended {victim.done_at - last:.1f} s " \
                f"after the others were answered"
            assert not re.search(r"is sent \([^)]*for 10 s\)", server.log())
        proxy.assert_running(2)
        width, height = BIG_IMAGE
        for index, sender in enumerate(senders[1:] if killed else senders, int(killed)):
            assert sender.failure is None and sender.answer[0] == 1, \
                f"round {round_index}, sender {index}: {sender.failure or sender.answer[:12]}" \
                f"{proxies_gone()}"
            got = reply_of(direct, direct.core.GetImage(xp.ImageFormat.ZPixmap, sender.pixmap,
                                                         0, 0, width, height, 0xFFFFFFFF),
                           f"the image of sender {index}, read directly").data.raw
            assert same_pixels(got, sender.pixels, sender.bpp), \
                f"round {round_index}: the image of sender {index} is not the one put"
        new_client_served(proxy, f"the new client of round {round_index}")
        return killed
    finally:
        watch.finish()
        for sender in senders:
            sender.client.close()


@pytest.mark.parametrize("options", [(), ("-notags",)], ids=["defaults", "notags"])
def check_a_sender_killed_mid_pieces_leaves_the_proxy_serving(open_server, proxies, options):
    """ROUNDS rounds in which a sender is killed mid-pieces (of at most three times as many:
    the proxy may send an image whole now and then)."""
    proxy = proxies(open_server, options)
    direct = xcffib.connect(display=open_server.name)
    try:
        killed = rounds = 0
        while killed < ROUNDS and rounds < 3 * ROUNDS:
            killed += kill_a_sender_mid_pieces(open_server, proxy, direct, rounds)
            rounds += 1
        assert killed == ROUNDS, \
            f"the proxy sent the victim's image whole in {rounds - killed} of {rounds} rounds"
    finally:
        direct.disconnect()


class Offender(threading.Thread):
    """A client of the proxy that enables BIG-REQUESTS and writes, at once (or in 64 KB writes
    `pace` seconds apart), a PutImage (or a ChangeProperty, when kind says "property") `over`
    bytes longer than the server takes, a 320 KB PutImage on a pixmap of its own (unless
    behind is false) and GetInputFocus, then reads until its connection ends or the
    GetInputFocus is answered: outcome is ("ended" or "answered", errors read), or None when
    neither came within OFFENDER_SECONDS; answer is the GetInputFocus's answer, and written
    whether all of its writes went through."""

    def __init__(self, display, name, over=OVER, behind=True, pace=None, kind="image"):
        super().__init__(daemon=True)
        self.client = ScriptedClient(display, name)
        self.client.enable_big_requests()
        screen = self.client.screen
        depth = screen["root_depth"]
        bpp = next(f[1] for f in self.client.info["pixmap_formats"] if f[0] == depth)
        gc, pixmap = self.client.rid_base | 1, self.client.rid_base | 2
        self.gc = gc
        rows = BEHIND_BYTES // (1024 * bpp // 8)
        self.client.request(53, struct.pack("<IIHH", pixmap, screen["root"], 1024, rows),
                            detail=depth)
        self.client.request(55, struct.pack("<III", gc, pixmap, 0))
        total = MAXIMUM_REQUEST + over
        if kind == "property":
            # ChangeProperty (18) of WM_NAME (39), type STRING (31), format 8.
            self.major = 18
            head = struct.pack("<BBHIIIIB3xI", 18, 0, 0, total // 4, screen["root"], 39, 31, 8,
                               total - 24)
        else:
            self.major = 72
            head = put_image_big_form(pixmap, gc, 1025, 1023, depth, b"")[:28]
            head = head[:4] + struct.pack("<I", total // 4) + head[8:]
        self.writes = head + b"\x55" * (total - len(head))
        # Its sequence numbers: BIG-REQUESTS took 2, the pixmap and the GC 3 and 4.
        self.refused_sequence = 5
        self.last_sequence = 6 + behind
        if behind:
            pixels = bytes(range(256)) * (rows * 1024 * bpp // 8 // 256)
            self.writes += put_image_big_form(pixmap, gc, 1024, rows, depth, pixels)
        self.writes += struct.pack("<BBH", 43, 0, 1)  # GetInputFocus
        self.pace = pace
        self.outcome = None
        self.answer = None
        self.written = False

    def run(self):
        try:
            if self.pace is not None:
                for count, start in enumerate(range(0, len(self.writes), IMAGE_WRITE)):
                    if count:
                        time.sleep(self.pace)  # the client's pace
                    self.client.raw.sock.sendall(self.writes[start:start + IMAGE_WRITE])
            else:
                self.client.raw.sock.sendall(self.writes)
            self.written = True
        except (BrokenPipeError, ConnectionResetError):
            pass
        errors, pending = [], b""
        deadline = time.monotonic() + OFFENDER_SECONDS
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.client.raw.sock], [], [], left)[0]:
                return
            try:
                chunk = self.client.raw.sock.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                self.outcome = "ended", errors
                return
            messages, pending = take_messages(pending + chunk)
            for message in messages:
                if message[0] == 1:
                    self.outcome = "answered", errors
                    self.answer = message
                    return
                if message[0] == 0:
                    errors.append((message[1], struct.unpack_from("<HIHB", message, 2)))


def refusal_lines(server, offender, after):
    """The server's log lines of the offender's refused request, by its resource base, after
    the first `after` lines (a later client may have the same base): (those that kept it, those
    that ended it)."""
    base = f"(resource base {offender.client.rid_base:#x})"
    lines = server.log().splitlines()[after:]
    return (sum("began a large request" in line and base in line for line in lines),
            sum("sent a request of" in line and base in line for line in lines))


def offend_at_once(server, proxy, count, round_index, over=OVER, behind=True, pace=None,
                   kinds=("image",), kills=None):
    """count offenders at once (of the kinds in turn), those kills names killed by a direct
    client at the times (s after the start) it gives; fails unless, within OFFENDER_SECONDS of
    its writes, each one's connection ends with nothing answered (the proxy sent its request
    whole, and the server ended the client with a log line saying so, or the client was
    killed) or its round trip is answered with its own sequence number after one error naming
    its refused request with that request's sequence number (BadAlloc when the server refused
    the pieces the proxy sent, keeping the client with a log line saying so). Returns the
    offenders."""
    kills = kills or {}
    offenders = [Offender(proxy.display, f"offender {index} of round {round_index}", over,
                          behind, pace, kinds[index % len(kinds)]) for index in range(count)]
    killer = xcffib.connect(display=server.name) if kills else None
    logged = len(server.log().splitlines())
    try:
        started_at = time.monotonic()
        for offender in offenders:
            offender.start()
        for index, at in sorted(kills.items(), key=lambda kill: kill[1]):
            time.sleep(max(0.0, started_at + at - time.monotonic()))
            killer.core.KillClient(offenders[index].gc)
            reply_of(killer, killer.core.GetInputFocus(), "the killer's GetInputFocus")
        for offender in offenders:
            offender.join(3 * ANSWER_SECONDS)
        assert not any(offender.is_alive() for offender in offenders), \
            f"an offender still writes{proxies_gone()}"
        for index, offender in enumerate(offenders):
            assert offender.outcome is not None, \
                f"round {round_index}: offender {index} was neither answered nor closed " \
                f"within {OFFENDER_SECONDS} s{proxies_gone()}"
            how, errors = offender.outcome
            # One error naming its request, with that request's sequence number: BadAlloc from
            # the server that refused it, or BadLength (from the server, for a request the
            # proxy cut to the longest the server takes, or from the proxy itself).
            codes = [code for code, fields in errors
                     if fields == (offender.refused_sequence, 0, 0, offender.major)]
            killed = index in kills
            if how == "ended" and not killed:
                alone = errors == []
            else:  # answered, or killed (after its error or before)
                alone = len(codes) == len(errors) and set(codes) <= {11, 16} and \
                    (len(codes) == 1 or (how == "ended" and not codes))
            assert alone, \
                f"round {round_index}: offender {index} {how} after the errors (code, " \
                f"(sequence, value, minor, major)) {errors}{proxies_gone()}"
            if how == "answered":
                sequence = struct.unpack_from("<H", offender.answer, 2)[0]
                assert sequence == offender.last_sequence, \
                    f"round {round_index}: offender {index}: its GetInputFocus answered with " \
                    f"sequence {sequence}, not {offender.last_sequence}"
            if killed:
                continue
            lines = (0, 1) if how == "ended" else (1, 0) if codes == [11] else (0, 0)
            found = refusal_lines(server, offender, logged)
            assert found == lines, \
                f"round {round_index}: offender {index} {how}, the server's log lines of its " \
                f"refusal (kept, ended): {found}{proxies_gone()}"
        return offenders
    finally:
        for offender in offenders:
            offender.client.close()
        if killer is not None:
            killer.disconnect()


def refusals(server, over):
    """The server's log lines of refused requests of MAXIMUM_REQUEST + over bytes: those sent
    whole (their client ended) and those begun in pieces (their client kept)."""
    size = MAXIMUM_REQUEST + over
    log = server.log()
    return log.count(f"sent a request of {size} bytes") + \
        log.count(f"began a large request of {size} bytes")


def check_over_limit_requests_with_more_behind_leave_the_proxy_serving(open_server, proxies):
    proxy = proxies(open_server, ())
    for round_index in range(ROUNDS):
        offend_at_once(open_server, proxy, SENDERS, round_index)
        proxy.assert_running(2)
        new_client_served(proxy, f"the new client of round {round_index}")
        assert refusals(open_server, OVER) == SENDERS * (round_index + 1)


def check_over_limit_requests_of_five_clients_are_refused_alone(open_server, proxies):
    proxy = proxies(open_server, ())
    bystander = xcffib.connect(display=proxy.name)
    try:
        reply_of(bystander, bystander.core.GetInputFocus(), "the bystander's first GetInputFocus")
        offend_at_once(open_server, proxy, 5, 0, behind=False)
        reply_of(bystander, bystander.core.GetInputFocus(),
                 "the bystander's GetInputFocus after the offenders")
        assert refusals(open_server, OVER) == 5
        proxy.assert_running()
    finally:
        bystander.disconnect()


def check_over_limit_pieces_beside_a_busy_client(open_server, proxies):
    """Five clients at once write a request 8 bytes longer than the server takes while another
    client of the proxy does a round trip every 20 ms (the proxy sends their requests in
    large-request pieces then), five rounds. Each round every one of them is refused alone,
    the busy client is served, a new client of the proxy is answered with no error, and the
    proxy is still running 2 s later."""
    proxy = proxies(open_server, ())
    busy = BusyClient(proxy.display)
    busy.start()
    try:
        for round_index in range(5):
            trips = busy.trips
            offend_at_once(open_server, proxy, 5, round_index, behind=False)
            newcomer = ScriptedClient(proxy.display, f"the new client of round {round_index}")
            try:
                for sequence in (1, 2):
                    newcomer.request(43)
                    answer = newcomer.answer(f"GetInputFocus {sequence} of the new client of "
                                             f"round {round_index}")
                    assert answer[0] == 1, (
                        f"round {round_index}: error {answer[1]} (minor "
                        f"{struct.unpack_from('<H', answer, 8)[0]}, major {answer[10]}, "
                        f"sequence {struct.unpack_from('<H', answer, 2)[0]}) to the new "
                        f"client's GetInputFocus {sequence}")
                    assert struct.unpack_from("<H", answer, 2)[0] == sequence
                    if sequence == 1:
                        proxy.assert_running(2)
            finally:
                newcomer.close()
            assert busy.failure is None and busy.trips > trips, \
                f"round {round_index}: the busy client was not served: {busy.failure}" \
                f"{proxies_gone()}"
    finally:
        busy.finish()
    assert refusals(open_server, OVER) == 25


@pytest.mark.parametrize("options", [(), ("-nocomp",)], ids=["defaults", "nocomp"])
def check_three_over_limit_clients_each_get_their_own_answer(open_server, proxies, options):
    """Three clients at once write a 1024 x 1024 PutImage of 4,194,332 bytes in 64 KB writes,
    then GetInputFocus: each is ended, or gets one error naming its PutImage with its sequence
    number and then its GetInputFocus's reply with its own."""
    proxy = proxies(open_server, options)
    offend_at_once(open_server, proxy, 3, 0, over=28, behind=False, pace=IMAGE_PACE)
    proxy.assert_running()
    new_client_served(proxy, "the new client")


# Rounds of killed over-limit senders (TX_LBX_KILLED_ROUNDS raises it); senders each round,
# and which two are killed when (s after they start): rounds past the table draw theirs.
KILLED_ROUNDS = int(os.environ.get("TX_LBX_KILLED_ROUNDS", 4))
KILLED_SENDERS = 8
KILLS = [{0: 0.2, 5: 0.9}, {3: 0.5, 6: 1.5}, {1: 0.3, 2: 1.2}, {4: 0.7, 7: 1.0}]


def kills_of_round(round_index):
    if round_index < len(KILLS):
        return KILLS[round_index]
    draw = random.Random(round_index)
    return {victim: round(draw.uniform(0.2, 1.5), 2)
            for victim in draw.sample(range(KILLED_SENDERS), 2)}


def check_killed_over_limit_senders_leave_the_proxy_serving(open_server, proxies):
    """Eight clients at once write a PutImage or a ChangeProperty of 4,194,308 bytes in 64 KB
    writes (the proxy sends each in large-request pieces), and a direct client kills two of
    them while they write, four rounds: every other one is ended or refused alone, the proxy
    lives and serves a new client each round."""
    proxy = proxies(open_server, ())
    for round_index in range(KILLED_ROUNDS):
        offend_at_once(open_server, proxy, KILLED_SENDERS, round_index, over=4, behind=False,
                       pace=IMAGE_PACE, kinds=("image", "property"),
                       kills=kills_of_round(round_index))
        proxy.assert_running(2)
        new_client_served(proxy, f"the new client of round {round_index}")


# Senders that write slowly: 64 KB each 50 ms, some 3.3 s for 4 MiB, which the proxy reads whole
# before it sends any of it; two are killed early on.
SLOW_PACE = 0.05
SLOW_KILLS = {1: 0.3, 2: 0.6}


def check_senders_killed_while_the_proxy_reads_their_requests(open_server, proxies):
    """Four clients at once write a 1024 x 1024 PutImage (4,194,332 bytes) in 64 KB writes 50 ms
    apart and a direct client kills two of them 0.3 and 0.6 s in, two rounds: the proxy hears of
    the ends only once it has sent their requests, so each killed client writes all of its
    request (its connection is not closed meanwhile) and then ends, a line in the log saying
    that its large request began after its end; the others are refused alone, the proxy lives
    and serves a new client."""
    proxy = proxies(open_server, ())
    for round_index in range(2):
        logged = len(open_server.log().splitlines())
        offenders = offend_at_once(open_server, proxy, 4, round_index, over=32, behind=False,
                                   pace=SLOW_PACE, kills=SLOW_KILLS)
        for index in SLOW_KILLS:
            assert offenders[index].written, \
                f"round {round_index}: killed client {index} was closed while it still " \
                f"wrote its request{proxies_gone()}"
        sent = [line for line in open_server.log().splitlines()[logged:]
                if "is sent (the link settled)" in line and "began after its end" in line]
        assert len(sent) == len(SLOW_KILLS), (round_index, sent)
        proxy.assert_running(2)
        new_client_served(proxy, f"the new client of round {round_index}")


# Without the proxy one test says so; with it the checks above are the tests.
if AVAILABLE:
    test_a_sender_killed_mid_pieces_leaves_the_proxy_serving = \
        check_a_sender_killed_mid_pieces_leaves_the_proxy_serving
    test_over_limit_requests_with_more_behind_leave_the_proxy_serving = \
        check_over_limit_requests_with_more_behind_leave_the_proxy_serving
    test_over_limit_requests_of_five_clients_are_refused_alone = \
        check_over_limit_requests_of_five_clients_are_refused_alone
    test_over_limit_pieces_beside_a_busy_client = check_over_limit_pieces_beside_a_busy_client
    test_three_over_limit_clients_each_get_their_own_answer = \
        check_three_over_limit_clients_each_get_their_own_answer
    test_killed_over_limit_senders_leave_the_proxy_serving = \
        check_killed_over_limit_senders_leave_the_proxy_serving
    test_senders_killed_while_the_proxy_reads_their_requests = \
        check_senders_killed_while_the_proxy_reads_their_requests
else:
    def test_through_the_real_proxy():
        pytest.skip("TX_LBXPROXY names no LBX proxy: the tests through the real proxy are "
                    "skipped")
