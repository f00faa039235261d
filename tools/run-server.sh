#!/usr/bin/env bash
# Installs what is missing, builds, and runs the server in the foreground (display :1 unless
# another display is given, for example: tools/run-server.sh :3 -terminate).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tessellanx

# What an installer does on a first start: the user folder and its default configuration
# store (see tools/first-start.sh).
bash tools/first-start.sh
case "${1:-}" in
    :*) ;;
    *) set -- :1 "$@" ;;
esac
exec build/tessellanx "$@"
