#!/usr/bin/env bash
# The Debian package as a user gets it, looked at without installing it: cpack builds it from the
# build folder into a folder of this run's own; its control fields and files are what a package of a
# desktop program needs, its Depends name the package of every library its three programs link,
# lintian finds neither error nor warning in it, and its desktop entry and metainfo validate. Then
# it is unpacked into a folder and run from there (the program finds its chime and its helper
# programs beside its own folder, as it does under /usr): --version, and offscreen until it says
# where its chime and its sound program are. The system's package database is only read, never
# changed, so the test needs no root and runs beside another run of itself or an installed Quenby.
# Arguments: the build folder and the source folder.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$2
app=invalid.quenby.Quenby
. "$source/tests/support/installed-program.sh"

for tool in cpack dpkg-deb dpkg-parsechangelog dpkg-query lintian desktop-file-validate appstreamcli man ldd readelf; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh build package test installs it)"; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# The package's version: the program's, then the revision of the newest entry of its change log.
package_version=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)
[ "${package_version%-*}" = "$version" ] && [[ ${package_version##*-} =~ ^[0-9]+$ ]] ||
  { echo "the newest change log entry is $package_version, not a revision of the program's $version"; exit 1; }

work=$(mktemp -d /tmp/quenby-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
deb=$work/out/quenby_${package_version}_$(dpkg --print-architecture).deb
[ -s "$deb" ] || { echo "no package $deb"; ls -l "$work/out"; exit 1; }

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quenby ] && [ "$(field Version)" = "$package_version" ] ||
  { echo "wrong name or version: $(field Package) $(field Version)"; exit 1; }
[ "$(field Section)" = mail ] || { echo "Section: $(field Section)"; exit 1; }
[ "$(field Homepage)" = "$(sed -n 's/^CMAKE_PROJECT_HOMEPAGE_URL:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  { echo "Homepage: $(field Homepage)"; exit 1; }
[ "$(field Description | wc -l)" -gt 3 ] || { echo "no long description"; exit 1; }
depends=$(field Depends)
echo "Depends: $depends"
# Whether Depends names the package (with a version or without one).
in_depends() {
  local entry
  while read -r entry; do [ "${entry%% *}" = "$1" ] && return 0; done < <(sed 's/, /\n/g' <<<"$depends")
  return 1
}
# Run-time packages nobody links but the program needs.
for needed in qt6-qpa-plugins qt6-wayland gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-comic-neue ca-certificates; do
  in_depends "$needed" || { echo "Depends lacks $needed"; exit 1; }
done
# Nothing to run at install or removal: no maintainer scripts, the loader's cache is not ours.
controls=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | paste -sd ' ')
[ "$controls" = "control md5sums" ] || { echo "the control part holds: $controls"; exit 1; }

# The files.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
# The sound program and the TLS module go where the program looks for them, beside its bin folder.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for file in /usr/bin/quenby /usr/$libdir/quenby/quenby-sound /usr/$libdir/quenby/quenby-tls.so /usr/share/quenby/EMail1.wav /usr/share/applications/$app.desktop \
            /usr/share/metainfo/$app.metainfo.xml /usr/share/icons/hicolor/scalable/apps/$app.svg \
            /usr/share/man/man1/quenby.1.gz /usr/share/doc/quenby/copyright /usr/share/doc/quenby/changelog.Debian.gz; do
  grep -qx "$file" "$work/files" || { echo "not in the package: $file"; exit 1; }
done
if grep -Ev "^/usr/(bin|share|$libdir/quenby)/" "$work/files" | grep -Ev "^/\$|^/usr/\$|^/usr/share/\$|^/usr/lib/\$|^/usr/$libdir/\$"; then
  echo "the package holds files outside /usr/bin, /usr/$libdir/quenby and /usr/share"; exit 1
fi

# What the package's own files say of themselves.
root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$app.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; exit 1; }
zcat "$root/usr/share/doc/quenby/changelog.Debian.gz" | cmp -s - "$source/packaging/changelog" ||
  { echo "the package's change log is not packaging/changelog"; exit 1; }
lintian_status=0
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || { echo "lintian found errors or warnings"; exit 1; }
echo "lintian: $(grep -c '^E:' "$work/lintian.log") errors, $(grep -c '^W:' "$work/lintian.log") warnings"

# Every library that the program, its sound player and its TLS module link (their NEEDED entries)
# comes from a package that Depends names: ldd resolves each as the loader does, and the package
# database, only read, says whose file it is.
for elf in usr/bin/quenby "usr/$libdir/quenby/quenby-sound" "usr/$libdir/quenby/quenby-tls.so"; do
  loaded=$(ldd "$root/$elf") || { echo "ldd $elf: $loaded"; exit 1; }
  ! grep -q 'not found' <<<"$loaded" || { echo "$elf does not load:"; grep 'not found' <<<"$loaded"; exit 1; }
  needed=$(readelf -d "$root/$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  [ -n "$needed" ] || { echo "$elf links no library"; exit 1; }
  for soname in $needed; do
    # "libx.so.1 => /path/libx.so.1 (...)", or the loader's own "/path/ld-linux... (...)".
    library=$(awk -v so="$soname" '$1 == so && $2 == "=>" {print $3}
                                   substr($1, length($1) - length(so)) == "/" so {print $1}' <<<"$loaded" | head -1)
    [ -n "$library" ] || { echo "ldd does not say where $elf finds $soname"; exit 1; }
    # The loader may name a file by its merged-/usr path or by the one the package lists.
    owner=
    for path in "$library" "${library#/usr}" "/usr$library" "$(readlink -f "$library")"; do
      owner=$(dpkg-query -S "$path" 2>/dev/null | head -1 | sed 's/[:,].*//') || true
      [ -z "$owner" ] || break
    done
    [ -n "$owner" ] || { echo "$elf links $library, which no package holds"; exit 1; }
    in_depends "$owner" || { echo "$elf links $library of $owner, which Depends does not name"; exit 1; }
  done
done
echo "Depends names the package of every library the three programs link"

# The unpacked program, run from its folder.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$root/usr/bin/quenby" --version)
[ "$out" = "Quenby $version" ] || { echo "quenby --version printed: $out"; exit 1; }
trace=$(platform_trace_of "$root/usr/bin/quenby")
found=$(chime_in "$trace")
[ "$found" = "$root/usr/share/quenby/EMail1.wav" ] || { echo "the unpacked program found its chime at '$found'"; exit 1; }
player=$(sound_player_in "$trace")
[ "$player" = "$root/usr/$libdir/quenby/quenby-sound" ] ||
  { echo "the unpacked program found its sound program at '$player'"; exit 1; }
check_sound_player "$player"
check_icons "$root/usr/share" "$app"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/quenby.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "the manual page has faults:"; echo "$warnings"; exit 1; }
echo "unpacked: quenby --version, the chime at $found and the sound program at $player"
