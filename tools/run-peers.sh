#!/usr/bin/env bash
# Runs the tests with real X clients against a server the tests start. Debian's python3 is
# used on purpose: it has python3-xcffib and python3-xlib.
#
#   tools/run-peers.sh [TEST_FILE[::TEST]...] [PYTEST_OPTION...]
#
# Without a test file every file of tests/peers runs (CTest runs one file per test).
set -uo pipefail
targets=()
while [ $# -gt 0 ] && [ -e "${1%%::*}" ]; do
    targets+=("$1")
    shift
done
if [ ${#targets[@]} -eq 0 ]; then
    targets=("$(dirname "$0")/../tests/peers")
fi
# Every process of the run is bounded in memory (TX_PEER_MEMORY_MB, in MiB): tests/peers/
# conftest.py watches the resident size of the test process and of everything it starts, and a
# sanitizer-built server checks its own with the sanitizer's limit, which reports at once. (An
# address-space limit cannot be used: the sanitizer reserves terabytes of it at start.) An
# ASAN_OPTIONS of the caller that sets hard_rss_limit_mb wins. The time is bounded by CTest.
export TX_PEER_MEMORY_MB=${TX_PEER_MEMORY_MB:-8192}
export ASAN_OPTIONS="hard_rss_limit_mb=$TX_PEER_MEMORY_MB${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
/usr/bin/python3 -m pytest -q -p no:cacheprovider "${targets[@]}" "$@"
rc=$?
# 5 is pytest's "no tests collected": a filter that matches nothing, or tests that no longer
# import, must not pass as a green run.
if [ $rc -eq 5 ]; then
    echo "run-peers.sh: no tests collected" >&2
    exit 1
fi
exit $rc
