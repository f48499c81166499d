#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo validate, and an install lays out the entry,
# the metainfo, every hicolor icon and the default sound under one application id.
# Arguments: the build folder and the source folder.
set -euo pipefail
build=$1
source=$2
app=invalid.quenby.Quenby

desktop-file-validate "$source/resources/share/applications/$app.desktop"
appstreamcli validate --no-net --explain "$source/resources/share/metainfo/$app.metainfo.xml"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(
  bin/quenby
  share/quenby/EMail1.wav
  share/applications/$app.desktop
  share/metainfo/$app.metainfo.xml
  share/icons/hicolor/scalable/apps/$app.svg
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=(share/icons/hicolor/${size}x${size}/apps/$app.png)
done
for file in "${expected[@]}"; do
  [ -s "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
grep -qx "Icon=$app" "$prefix/share/applications/$app.desktop"
# TryExec names the program that Exec starts, so that a copy of the entry (an autostart one) left
# after the program has gone is skipped rather than started.
entry=$prefix/share/applications/$app.desktop
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -n "$exec_program" ] && [ "$(sed -n 's/^TryExec=//p' "$entry")" = "$exec_program" ] ||
  { echo "the desktop entry's TryExec is not its Exec program $exec_program"; exit 1; }
grep -q "<release version=\"2.0.3\"" "$prefix/share/metainfo/$app.metainfo.xml"
echo "installed ${#expected[@]} files"
