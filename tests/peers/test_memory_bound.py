"""The memory bound of the peer tests: a process a test starts that allocates without end (as a
faulty server or client would) is ended by it, soon after it holds more than the bound, instead
of taking the machine. The watch the fixture keeps over every process of the run does what this
test does with a bound of its own, small enough to be reached at once."""
import signal
import subprocess

from conftest import kill_over, wait_for_client

BOUND_MB = 256

# Allocates and writes 64 MiB at a time; gives up a GiB past the bound, says so and ends
# normally, so that a bound that does not work fails the test without taking the machine.
HOG = """
import sys
held, total, give_up = [], 0, int(sys.argv[1]) << 20
while total < give_up:
    held.append(bytearray(b"Z") * (64 << 20))
    total += 64 << 20
print("not stopped at", total >> 20, "MiB", flush=True)
"""


def test_a_process_that_allocates_without_end_is_killed():
    hog = subprocess.Popen(["/usr/bin/python3", "-c", HOG, str(BOUND_MB + 1024)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        killed = wait_for_client(lambda: kill_over(BOUND_MB * 1024, hog.pid), hog,
                                 "the allocating process killed")
        assert killed == [hog.pid]
        assert hog.wait() == -signal.SIGKILL
    finally:
        if hog.poll() is None:
            hog.kill()
        hog.communicate()
