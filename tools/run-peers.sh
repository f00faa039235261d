#!/usr/bin/env bash
# Runs the tests with real X clients against a server the tests start. Debian's python3 is
# used on purpose: it has python3-xcffib and python3-xlib.
set -uo pipefail
/usr/bin/python3 -m pytest -q -p no:cacheprovider "$(dirname "$0")/../tests/peers" "$@"
rc=$?
# 5: nothing collected yet.
if [ $rc -eq 5 ]; then
    exit 0
fi
exit $rc
