#!/bin/sh
# Usage: with_xvfb.sh SCREEN COMMAND [ARG...]
# Runs COMMAND with DISPLAY naming a virtual X server of its own (SCREEN as Xvfb's -screen 0
# takes it, e.g. 1024x768x24) and ends the server after it; exits with COMMAND's status.
# The server picks a free display number itself and tells it (-displayfd), so test processes
# that start servers at the same moment never pick the same one, as a search for a free
# number before the start can.
screen=$1
shift
d=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$d/display" 2>"$d/log" &
server=$!
waited=0
while ! grep -q . "$d/display" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null || [ "$waited" -ge 3000 ]; then
    echo "with_xvfb: the X server did not start" >&2
    cat "$d/log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$d"
    exit 1
  fi
  waited=$((waited + 1))
  sleep 0.01
done
DISPLAY=:$(cat "$d/display") "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$d"
exit "$status"
