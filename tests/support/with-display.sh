#!/usr/bin/env bash
# Runs one command on a private Xvfb display with a tray host (trayer), a D-Bus session and a
# PulseAudio null sink, so that windows, tray icons, notifications and sound are all real.
set -euo pipefail
work=$(mktemp -d /tmp/quenby-display-XXXXXX)
# Ends what this run started and removes its folder. The sound server and the bus are not our
# children: they are waited for, as one still writing into the folder would make its removal
# fail, and with it a test that has passed.
cleanup() {
  [ -n "${child_pid:-}" ] && kill "$child_pid" 2>/dev/null || true
  [ -n "${trayer_pid:-}" ] && kill "$trayer_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
  pulseaudio --kill 2>/dev/null || true
  for _ in $(seq 50); do
    gone=true
    pulseaudio --check 2>/dev/null && gone=false
    [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill -0 "$DBUS_SESSION_BUS_PID" 2>/dev/null && gone=false
    $gone && break
    sleep 0.1
  done
  wait 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"; mkdir -m 700 -p "$XDG_RUNTIME_DIR"
eval "$(dbus-launch --sh-syntax)"
export DBUS_SESSION_BUS_PID

trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
       --transparent false --tint 0xd0d0d0 --SetDockType true >"$work/trayer.log" 2>&1 &
trayer_pid=$!

# Sound goes to a null sink: it is really played, and the end of playing is really reported.
if command -v pulseaudio >/dev/null; then
  pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false --disallow-exit \
             -n --load="module-null-sink sink_name=quenby_null" --load=module-native-protocol-unix \
             >"$work/pulse.log" 2>&1 || true
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink quenby_null >/dev/null 2>&1 || true
fi
sleep 0.5
# The command runs as a child that is ended with the display, so a stopped run leaves nothing behind.
trap 'exit 143' TERM INT
"$@" &
child_pid=$!
status=0
wait "$child_pid" || status=$?
child_pid=""
exit "$status"
