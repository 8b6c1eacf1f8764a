#!/usr/bin/env bash
# Runs under xvfb-run: starts ZMXStrovel, takes a screenshot of the screen, checks that
# the window is not blank, closes it with the Quit key and checks a clean exit.
# Arguments: the program, a folder for the screenshot and the run's files.
set -u
PROGRAM="$1"
OUT="$2"
rm -rf "$OUT"
mkdir -p "$OUT/home" "$OUT/tmp" "$OUT/run"
chmod 700 "$OUT/run"
export HOME="$OUT/home" TMPDIR="$OUT/tmp" XDG_RUNTIME_DIR="$OUT/run"
unset QT_QPA_PLATFORM XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME QT_MESSAGE_PATTERN
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

fail() {
  echo "FAILED: $*"
  [ -n "${PID:-}" ] && kill "$PID" 2>/dev/null
  echo "--- program output"; cat "$OUT/output.txt" 2>/dev/null
  exit 1
}

"$PROGRAM" > "$OUT/output.txt" 2>&1 &
PID=$!

WINDOW=$(timeout 120 xdotool search --sync --name "ZMX Strovel" | head -1)
[ -n "$WINDOW" ] || fail "no window titled ZMX Strovel"
for _ in $(seq 1 600); do
  grep -q "Booted in: " "$OUT/output.txt" && break
  kill -0 "$PID" 2>/dev/null || fail "the program ended early"
  sleep 0.1
done
grep -q "Booted in: " "$OUT/output.txt" || fail "no boot line"

# The first frames take a moment: look until the screen shows the window's colours.
COLOURS=0
for _ in $(seq 1 120); do
  import -display "$DISPLAY" -window root "$OUT/shot.png" 2>/dev/null
  COLOURS=$(convert "$OUT/shot.png" -format "%k" info: 2>/dev/null || echo 0)
  [ "$COLOURS" -ge 50 ] && break
  sleep 0.25
done
echo "screenshot: $OUT/shot.png, $COLOURS colours"
[ "$COLOURS" -ge 50 ] || fail "the screen is blank ($COLOURS colours)"

# Keyboard input goes to the window under the pointer.
xdotool mousemove --window "$WINDOW" 200 200
xdotool key ctrl+q
for _ in $(seq 1 600); do
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$PID" 2>/dev/null && fail "the window did not close"
wait "$PID"
RESULT=$?
PID=
[ "$RESULT" -eq 0 ] || fail "exit code $RESULT"
grep -q "^ERROR:" "$OUT/output.txt" && fail "an ERROR: line"
echo "closed cleanly"
exit 0
