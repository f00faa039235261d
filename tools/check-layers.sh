#!/bin/bash
# Fails when a lower layer (core/, os/, drawing/) includes a header of a higher one: those reach
# windows/, xkb/, lbx/ and xie/ only through hooks the higher layer registers at start-up.
# The argument is an extended regular expression of the forbidden folders (default: all four).
set -u
source_dir="${TX_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}"
forbidden="${1:-windows|lbx|xkb|xie}"
cd "$source_dir" || exit 2
found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($forbidden)/" core os drawing)
status=$?
if [ $status -gt 1 ]; then
    echo "check-layers: grep failed" >&2
    exit 2
fi
if [ -n "$found" ]; then
    echo "A lower layer includes a higher one (use a hook the higher layer registers):"
    echo "$found"
    exit 1
fi
echo "No include from core/, os/ or drawing/ into ($forbidden)/."
