#!/bin/sh
# Runs a command against a private Xvfb. The server picks a free display
# itself (-displayfd), so parallel test runs cannot race for one as they can
# with xvfb-run -a. -noreset: without it the server resets when a test's last
# client leaves, and the next test's child, connecting during the reset, gets
# "cannot open display".
set -eu
dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT INT TERM
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
read -r num <"$dir/display" || { cat "$dir/xvfb.log" >&2; exit 1; }
DISPLAY=":$num" "$@"
