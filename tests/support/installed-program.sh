# Sourced by the shell tests that look at an installed Quenby from outside.

# Runs the program offscreen with folders of its own (no settings, no other instance) until it has
# said where it found its default chime and the sound program it will play it with, then ends it as
# the desktop session would (SIGTERM), and prints its platform trace. The program's exit status
# must be 0.
#   platform_trace_of PROGRAM
platform_trace_of() {
  local program=$1 work pid status=0
  work=$(mktemp -d /tmp/quenby-installed-XXXXXX)
  mkdir -m 700 "$work/runtime"
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES="quenby.platform.debug=true" QT_MESSAGE_PATTERN="%{category}: %{message}" \
    "$program" >"$work/log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    grep -Eq '^quenby.platform: (sound player|sound file "EMail1.wav" not found)' "$work/log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$program ended with status $status:" >&2
    cat "$work/log" >&2
    rm -rf "$work"
    return 1
  fi
  grep '^quenby.platform: ' "$work/log" || true
  rm -rf "$work"
}

# Where the default chime was found by the program that left the trace, or nothing.
#   chime_in TRACE
chime_in() {
  sed -n 's/^quenby.platform: sound file "EMail1.wav" is "\(.*\)"$/\1/p' <<<"$1"
}

# Where the sound program was found by the program that left the trace, or nothing.
#   sound_player_in TRACE
sound_player_in() {
  sed -n 's/^quenby.platform: sound player is "\(.*\)"$/\1/p' <<<"$1"
}

# The sound program starts as the program starts it for a play, with every library and symbol it
# needs (the loader resolves it all, as at the play), and ends cleanly at the end of its input.
#   check_sound_player FILE
check_sound_player() {
  local loaded work status=0
  [ -x "$1" ] || { echo "the sound program $1 is not executable"; return 1; }
  loaded=$(ldd -r "$1" 2>&1) || { echo "the sound program $1 does not load: $loaded"; return 1; }
  if grep -Eq 'not found|undefined symbol' <<<"$loaded"; then
    echo "the sound program $1 does not load:"; grep -E 'not found|undefined symbol' <<<"$loaded"; return 1
  fi
  work=$(mktemp -d /tmp/quenby-sound-XXXXXX)
  mkdir -m 700 "$work/runtime"
  XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen timeout 20 "$1" </dev/null >"$work/log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "the sound program $1 ended with status $status at the end of its input:"; cat "$work/log"; }
  rm -rf "$work"
  return "$status"
}

# The program's icon under one application id in every hicolor size the desktop entry may ask for,
# each picture as large as its folder says, and the desktop entry naming it.
#   check_icons SHARE_FOLDER APPLICATION_ID
check_icons() {
  local share=$1 app=$2 size file
  grep -qx "Icon=$app" "$share/applications/$app.desktop" || { echo "the desktop entry does not name the icon $app"; return 1; }
  [ -s "$share/icons/hicolor/scalable/apps/$app.svg" ] || { echo "no scalable icon"; return 1; }
  for size in 16 22 24 32 48 64 128 256; do
    file=$share/icons/hicolor/${size}x${size}/apps/$app.png
    [ -s "$file" ] || { echo "no icon: $file"; return 1; }
    # The width and height stand in the PNG header at bytes 16 to 23.
    [ "$(od -An -tu1 -j16 -N8 "$file" | awk '{print $3*256+$4 "x" $7*256+$8}')" = "${size}x${size}" ] ||
      { echo "$file is not ${size}x${size}"; return 1; }
  done
}
