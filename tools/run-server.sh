#!/usr/bin/env bash
# Installs what is missing, builds, and runs the server in the foreground (display :1 unless
# another display is given, for example: tools/run-server.sh :3 -terminate).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tessellanx

# What an installer does on a first start: a user folder (0700) with a default configuration
# store, whose only item puts the log file (item 8) into the user folder.
user_dir="${TESSELLAN_USER_DIR:-$HOME/.tessellan}"
user_dir="${user_dir%/}"
if [ ! -e "$user_dir/qlmcfg.ini" ]; then
    mkdir -p -m 700 "$user_dir"
    umask 077
    printf '8=%s/logfile.txt\n' "$user_dir" > "$user_dir/qlmcfg.ini"
fi
case "${1:-}" in
    :*) ;;
    *) set -- :1 "$@" ;;
esac
exec build/tessellanx "$@"
