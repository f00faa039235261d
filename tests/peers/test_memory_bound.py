"""The memory bound of the peer tests: a process a test starts that allocates without end (as a
faulty server or client would) is ended by it, long before it holds much more than the bound,
instead of taking the machine."""
import signal
import subprocess

from conftest import CLIENT_DEADLINE, MEMORY_MB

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
    hog = subprocess.Popen(["/usr/bin/python3", "-c", HOG, str(MEMORY_MB + 1024)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output, _ = hog.communicate(timeout=CLIENT_DEADLINE)
    assert hog.returncode == -signal.SIGKILL, output.decode(errors="replace")
