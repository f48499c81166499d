#!/usr/bin/env bash
# The Debian package as a user gets it: cpack builds it from the build folder; its control fields
# and files are what a package of a desktop program needs, lintian finds no error in it, and its
# desktop entry and metainfo validate. Then it is installed with apt, run (--version, and offscreen
# until it says where its chime and its sound program are), and removed again.
# Installing needs root (or sudo without a password); elsewhere the test is skipped (status 77).
# A quenby package installed before the test is replaced, and removed at its end.
# Arguments: the build folder and the source folder.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$2
app=invalid.quenby.Quenby
. "$source/tests/support/installed-program.sh"

sudo=
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo="sudo -n"
  else
    echo "SKIPPED: installing a package needs root or sudo without a password"
    exit 77
  fi
fi
for tool in cpack dpkg-deb dpkg-shlibdeps lintian apt-get desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh test installs it)"; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

work=$(mktemp -d /tmp/quenby-deb-XXXXXX)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -q -o DPkg::Lock::Timeout=300 quenby >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
deb=$work/out/quenby_${version}_$(dpkg --print-architecture).deb
[ -s "$deb" ] || { echo "no package $deb"; ls -l "$work/out"; exit 1; }

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quenby ] && [ "$(field Version)" = "$version" ] || { echo "wrong name or version"; exit 1; }
[ "$(field Section)" = mail ] || { echo "Section: $(field Section)"; exit 1; }
[ "$(field Homepage)" = "$(sed -n 's/^CMAKE_PROJECT_HOMEPAGE_URL:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  { echo "Homepage: $(field Homepage)"; exit 1; }
[ "$(field Description | wc -l)" -gt 3 ] || { echo "no long description"; exit 1; }
depends=$(field Depends)
echo "Depends: $depends"
# Run-time packages nobody links but the program needs, and libraries dpkg-shlibdeps found.
for needed in qt6-qpa-plugins qt6-wayland gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-comic-neue \
              ca-certificates libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6multimedia6 libnettle8 libssl3 libc6; do
  grep -Eq "(^|, )$needed( \(|,|$)" <<<"$depends" || { echo "Depends lacks $needed"; exit 1; }
done

# The files.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
# The sound program and the TLS module go where the program looks for them, beside its bin folder.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for file in /usr/bin/quenby /usr/$libdir/quenby/quenby-sound /usr/$libdir/quenby/quenby-tls.so /usr/share/quenby/EMail1.wav /usr/share/applications/$app.desktop \
            /usr/share/metainfo/$app.metainfo.xml /usr/share/icons/hicolor/scalable/apps/$app.svg \
            /usr/share/man/man1/quenby.1.gz /usr/share/doc/quenby/copyright /usr/share/doc/quenby/changelog.gz; do
  grep -qx "$file" "$work/files" || { echo "not in the package: $file"; exit 1; }
done
if grep -Ev "^/usr/(bin|share|$libdir/quenby)/" "$work/files" | grep -Ev "^/\$|^/usr/\$|^/usr/share/\$|^/usr/lib/\$|^/usr/$libdir/\$"; then
  echo "the package holds files outside /usr/bin, /usr/$libdir/quenby and /usr/share"; exit 1
fi

# What the package's own files say of themselves.
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/$app.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; exit 1; }
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || { echo "lintian found errors"; exit 1; }
echo "lintian: $(grep -c '^E:' "$work/lintian.log") errors, $(grep -c '^W:' "$work/lintian.log") warnings"

# Installed with apt as a user would (the dependencies of the test machine are there already).
installed=1
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 \
  "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
[ "$(dpkg-query -W -f='${Status} ${Version}' quenby)" = "install ok installed $version" ] ||
  { echo "apt did not install quenby $version"; exit 1; }
program=$(command -v quenby)
[ "$program" = /usr/bin/quenby ] || { echo "quenby on the path is $program"; exit 1; }
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 quenby --version)
[ "$out" = "Quenby $version" ] || { echo "quenby --version printed: $out"; exit 1; }
trace=$(platform_trace_of /usr/bin/quenby)
found=$(chime_in "$trace")
[ "$found" = /usr/share/quenby/EMail1.wav ] || { echo "the installed program found its chime at '$found'"; exit 1; }
player=$(sound_player_in "$trace")
[ "$player" = "/usr/$libdir/quenby/quenby-sound" ] ||
  { echo "the installed program found its sound program at '$player'"; exit 1; }
check_sound_player "$player"
check_icons /usr/share "$app"
[ "$(man -w quenby)" = /usr/share/man/man1/quenby.1.gz ] || { echo "man does not find the page"; exit 1; }
echo "installed: quenby --version, the chime at $found and the sound program at $player"

DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -q -o DPkg::Lock::Timeout=300 quenby >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }
installed=0
! dpkg-query -W -f='${Status}' quenby 2>/dev/null | grep -q 'install ok installed' || { echo "quenby still installed"; exit 1; }
[ ! -e /usr/bin/quenby ] && [ ! -e /usr/share/quenby ] && [ ! -e "/usr/$libdir/quenby" ] ||
  { echo "files left after removal"; exit 1; }
echo "removed"
