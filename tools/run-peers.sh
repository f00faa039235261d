#!/usr/bin/env bash
# Runs the tests with real X clients against a server the tests start. Debian's python3 is
# used on purpose: it has python3-xcffib and python3-xlib.
set -uo pipefail
/usr/bin/python3 -m pytest -q -p no:cacheprovider "$(dirname "$0")/../tests/peers" "$@"
rc=$?
# 5 is pytest's "no tests collected": a filter that matches nothing, or tests that no longer
# import, must not pass as a green run.
if [ $rc -eq 5 ]; then
    echo "run-peers.sh: no tests collected" >&2
    exit 1
fi
exit $rc
