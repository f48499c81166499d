#!/usr/bin/env bash
# --help and --version print and end without a window: with no display at all (no DISPLAY, no
# WAYLAND_DISPLAY, no QT_QPA_PLATFORM) a program that made its window could not even start. Neither
# writes settings nor claims the single-instance socket. Arguments that are not the program's are
# refused before anything is touched; Qt's own are left to Qt.
# Arguments: the build folder and the source folder.
set -euo pipefail
build=$1
source=$2
quenby=$build/src/quenby
version=$(sed -n 's/^project(Quenby VERSION \([0-9.]*\)$/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt"; exit 1; }

work=$(mktemp -d /tmp/quenby-cmdline-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
fail() { echo "FAIL: $*"; for f in out err; do echo "--- std$f:"; cat "$work/$f"; done; exit 1; }

# Runs quenby with no display, private folders and a time limit; sets $status.
run() {
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" timeout 20 "$quenby" "$@" >"$work/out" 2>"$work/err" || status=$?
}
untouched() {
  [ ! -e "$work/config" ] || fail "quenby $* made its configuration folder"
  [ -z "$(ls -A "$work/runtime")" ] || fail "quenby $* left something in the runtime folder: $(ls -A "$work/runtime")"
}

for option in --help -h; do
  run "$option"
  [ "$status" -eq 0 ] || fail "quenby $option ended with $status"
  grep -q "^Usage: $quenby \[options\]$" "$work/out" || fail "quenby $option: no usage line"
  grep -q -- "-v, --version" "$work/out" || fail "quenby $option does not list --version"
  grep -q -- "-h, --help" "$work/out" || fail "quenby $option does not list --help"
  grep -q -- "^  --check " "$work/out" || fail "quenby $option does not list --check"
  grep -q -- "^  --all " "$work/out" || fail "quenby $option does not list --all"
  grep -q -- "^  --options " "$work/out" || fail "quenby $option does not list --options"
  grep -q -- "^  --status " "$work/out" || fail "quenby $option does not list --status"
  grep -q -- "^  --json " "$work/out" || fail "quenby $option does not list --json"
  grep -q -- "^  --format <name> " "$work/out" || fail "quenby $option does not list --format"
  [ ! -s "$work/err" ] || fail "quenby $option wrote on standard error"
  untouched "$option"
done

for option in --version -v; do
  run "$option"
  [ "$status" -eq 0 ] || fail "quenby $option ended with $status"
  [ "$(cat "$work/out")" = "Quenby $version" ] || fail "quenby $option printed something else"
  [ ! -s "$work/err" ] || fail "quenby $option wrote on standard error"
  untouched "$option"
done

# Qt's options before ours do not hide ours; --help wins over anything else on the line.
run -platform offscreen --version
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "Quenby $version" ] || fail "-platform offscreen --version"
run --no-such-option --help
[ "$status" -eq 0 ] && grep -q "^Usage: " "$work/out" || fail "--no-such-option --help"

# What is not ours ends the program with status 2 and a word on standard error, once Qt (here
# offscreen) has taken its own options; the window never opens and no settings are written.
for args in "--no-such-option" "-platform offscreen -style fusion stray" "-x" "--all" "--check --options"; do
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" timeout 20 "$quenby" $args >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "quenby $args ended with $status"
  grep -Eq "^quenby: (Unknown option 'no-such-option'|Unexpected argument 'stray'|Unknown option 'x'|--all goes with --check|--options shows a window; it does not go with --check)\.$" "$work/err" ||
    fail "quenby $args: no clear error"
  grep -q "^Try 'quenby --help'.$" "$work/err" || fail "quenby $args: no hint"
  untouched "$args"
done
# --status and --check never turn into each other, and --json goes with --status alone: refused
# before any application object with a window system is made, so with no display at all.
for args in "--json" "--check --json" "--status --check" "--status --options" "--status --all"; do
  run $args
  [ "$status" -eq 2 ] || fail "quenby $args ended with $status"
  grep -Eq "^quenby: (--json goes with --status|--status asks the running Quenby and --check checks without it: give one of them|--options shows a window; it does not go with --status|--all goes with --check)\.$" "$work/err" ||
    fail "quenby $args: no clear error"
  untouched "$args"
done

# --status with no Quenby running, then against the real program started here (offscreen, its
# own folders): no display is needed to ask, and nothing is checked yet.
run --status
[ "$status" -eq 3 ] && [ "$(cat "$work/out")" = "No Quenby running." ] || fail "--status with none running"
run --status --json
[ "$status" -eq 3 ] && [ "$(cat "$work/out")" = '{"accounts":[]}' ] || fail "--status --json with none running"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/runtime" timeout 60 "$quenby" >"$work/program-out" 2>"$work/program-err" &
program=$!
for _ in $(seq 100); do [ -S "$work/runtime/Quenby.instance" ] && break; sleep 0.1; done
run --status
[ "$status" -eq 2 ] && [ "$(cat "$work/out")" = "Not checked yet" ] || fail "--status before any check"
run --status --json
[ "$status" -eq 2 ] && grep -q '"status":"Not checked yet"' "$work/out" && grep -q '"checked":null' "$work/out" ||
  fail "--status --json before any check"
kill -TERM "$program"
wait "$program" || true
# A status bar format goes with --check or --status: alone it starts neither the window nor a check (no
# display is needed to say so), and a format that is none of the bars' is refused.
rm -rf "$work/config" && find "$work/runtime" -mindepth 1 -delete # what the program run above left
for args in "--format waybar" "--format=i3blocks -platform offscreen" "--check --format json" "--format plain" "--format" \
            "--check --all --format waybar" "--status --json --format waybar"; do
  run $args
  [ "$status" -eq 2 ] || fail "quenby $args ended with $status"
  [ ! -s "$work/out" ] || fail "quenby $args printed on standard output"
  grep -Eq "^quenby: (--format goes with --check or --status|--format and --json are two ways of printing the same: choose one|Unknown format '(json|plain)': it is 'waybar' or 'i3blocks'|Missing value after '--format'|--format shows the check of one account; it does not go with --all)\.$" "$work/err" ||
    fail "quenby $args: no clear error"
  untouched "$args"
done
# Every option the help lists has an entry of its own in the manual page: a tagged paragraph whose
# tag names it.
run --help
page=$source/resources/man/quenby.1
for option in $(grep -Eo -- '^  (-[a-z], )?--[a-z-]+' "$work/out" | sed 's/.*--//'); do
  awk -v name="\\-\\-$option" 'tag { i = index($0, name); if (i && substr($0, i + length(name), 1) !~ /[a-z-]/) found = 1 }
                                   { tag = ($0 == ".TP") } END { exit !found }' "$page" ||
    fail "the manual page has no entry for --$option"
done
echo "help, version, refused arguments and --status as expected"
