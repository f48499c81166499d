#!/usr/bin/env bash
# Memory and CPU of the running program: starts Quenby on a private X display with a tray host and
# a null sound sink, types an account of a private Dovecot into the window (three messages waiting,
# so the first check finds new mail and plays the sound), lets it idle, and prints its resident
# memory and the CPU time it used while idle. Goal: at most 40 MB resident, no CPU between ticks.
#
#   bench/bench_memory.sh [BUILD_DIR] [IDLE_SECONDS]     (defaults: build, 60)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
idle=${2:-60}

if [ "${QUENBY_BENCH_INNER:-}" != 1 ]; then
  tb="$here/tests/testbed"
  dir=$(mktemp -d /tmp/quenby-bench-XXXXXX)
  chmod 755 "$dir"
  trap '"$tb/stop-dovecot.sh" "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
  POP3_PORT=auto POP3S_PORT=auto "$tb/start-dovecot.sh" "$dir" >/dev/null
  . "$dir/testbed.env"
  "$tb/add-user.sh" "$dir" alice s3cret >/dev/null
  "$tb/fill-mailbox.sh" "$dir" alice 3 >/dev/null
  mkdir -p "$dir/config"
  QUENBY_BENCH_INNER=1 QUENBY_BENCH_SERVER="127.0.0.1:$POP3_PORT" XDG_CONFIG_HOME="$dir/config" \
    "$here/tests/support/with-display.sh" bash "$0" "$build" "$idle"
  grep -c 'pop3(alice)' "$dir/dovecot.log" 2>/dev/null | sed 's/^/server log lines for the account: /' || true
  exit 0
fi

# Inside the display: start the program as a user would.
"$build/src/quenby" >"$XDG_RUNTIME_DIR/quenby.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --pid "$pid" --name '^Quenby$' 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 0.5

# Megabytes of 1024 kB, to a tenth: a whole number would hide how near the goal a run is.
mb() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }
rss() { mb "$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")"; }
# Heap and stacks apart from mapped libraries and fonts.
parts() { awk '/^RssAnon:/ {a=$2} /^RssFile:/ {f=$2} /^RssShmem:/ {s=$2} END {printf "anon %.1f MB, files %.1f MB, shared %.1f MB", a/1024, f/1024, s/1024}' "/proc/$pid/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# With QUENBY_BENCH_SMAPS set to a folder, each stage leaves a copy of the process's smaps there,
# to see which mappings grew.
keep() { [ -z "${QUENBY_BENCH_SMAPS:-}" ] || cat "/proc/$pid/smaps" >"$QUENBY_BENCH_SMAPS/$1.smaps"; }
hz=$(getconf CLK_TCK)
echo "after start:        $(rss) MB resident ($(parts))"
keep start

# The server box has the focus when the window opens; Enter in the password box presses Check.
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" ctrl+a
xdotool type --window "$win" --delay 5 "$QUENBY_BENCH_SERVER"
xdotool key --window "$win" Tab ctrl+a
xdotool type --window "$win" --delay 5 alice
xdotool key --window "$win" Tab ctrl+a
xdotool type --window "$win" --delay 5 s3cret
xdotool key --window "$win" Return
sleep 3
echo "after the check:    $(rss) MB resident"
keep check
# A plain POP3 check must not have loaded the TLS stack: the TLS module and OpenSSL itself.
tls=$(awk '$6 ~ /(libssl|libcrypto|libqopensslbackend|libqcertonlybackend)[.]so|quenby-tls[.]so/ {n = split($6, p, "/"); print p[n]}' \
  "/proc/$pid/maps" | sort -u | paste -sd ' ')
echo "TLS after the check: ${tls:-not loaded}"
# The player's Play button (its place on the window at 96 dpi), so the sound has been played once
# even when the check found no new mail.
xdotool mousemove --window "$win" 188 159 click 1
sleep 3
echo "after a play:       $(rss) MB resident ($(parts))"
keep play

before=$(cpu_ticks)
sleep "$idle"
after=$(cpu_ticks)
echo "after ${idle} s idle:   $(rss) MB resident (peak $(mb "$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")") MB; $(parts))"
keep idle
echo "CPU while idle:     $(( (after - before) * 1000 / hz )) ms in ${idle} s"
