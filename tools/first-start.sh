#!/usr/bin/env bash
# What an installer does before the server's first start: the user folder (0700) and a
# default configuration store in it. A store that exists is left as it is, so a later start
# keeps what the user (or the display calibration) stored.
#
#   TESSELLAN_USER_DIR=folder tools/first-start.sh      (default folder: ~/.tessellan)
#
# The default store holds:
#   8        the log file, in the user folder (never the current folder);
#   16       the font path: Debian's X font folders that exist, so no start warns about a
#            missing font path and falls back to another;
#   93-103   the per-primitive drawing settings: every primitive by the generic code, whose
#            pixels follow the protocol's rules (spans by PatBlt runs, three lines a batch),
#            so that no start asks the Performance Tuning question;
#   121      depth 24 stored at 32 bits per pixel: cairo and the toolkits built on it (emacs,
#            GTK) draw only to 32-bit pixels and abort on a 24-bit screen format.
set -euo pipefail
user_dir="${TESSELLAN_USER_DIR:-$HOME/.tessellan}"
user_dir="${user_dir%/}"
store="$user_dir/qlmcfg.ini"
if [ -e "$store" ]; then
    exit 0
fi
mkdir -p -m 700 "$user_dir"
font_path=""
for folder in misc Type1 75dpi 100dpi; do
    if [ -e "/usr/share/fonts/X11/$folder/fonts.dir" ]; then
        font_path="${font_path:+$font_path,}/usr/share/fonts/X11/$folder/"
    fi
done
umask 077
{
    printf '8=%s/logfile.txt\n' "$user_dir"
    if [ -n "$font_path" ]; then
        printf '16=%s\n' "$font_path"
    fi
    for item in 93 94 95 96 97 98 99 100 101 102; do
        printf '%s=1\n' "$item"
    done
    printf '103=3\n'
    printf '121=1\n'
} > "$store.new"
mv "$store.new" "$store"
