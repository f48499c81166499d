# Sourced by the shell tests that look at an installed Quenby from outside.

# Runs the program offscreen with folders of its own (no settings, no other instance) until it has
# said where it found its default chime and the sound module it will play it with, then ends it as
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
    grep -Eq '^quenby.platform: (sound module|sound file "EMail1.wav" not found)' "$work/log" && break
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

# Where the sound module was found by the program that left the trace, or nothing.
#   sound_module_in TRACE
sound_module_in() {
  sed -n 's/^quenby.platform: sound module is "\(.*\)"$/\1/p' <<<"$1"
}

# The sound module loads as the program loads it at the first play, with every library and symbol
# it needs (the loader resolves it all, as at the play), and has the function the program calls.
#   check_sound_module FILE
check_sound_module() {
  local loaded
  loaded=$(ldd -r "$1" 2>&1) || { echo "the sound module $1 does not load: $loaded"; return 1; }
  if grep -Eq 'not found|undefined symbol' <<<"$loaded"; then
    echo "the sound module $1 does not load:"; grep -E 'not found|undefined symbol' <<<"$loaded"; return 1
  fi
  nm -D --defined-only "$1" | grep -qw QuenbyCreateSoundBackend ||
    { echo "the sound module $1 has no QuenbyCreateSoundBackend"; return 1; }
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
