#!/usr/bin/env bash
# The prefix is chosen at install time: a build configured for one prefix and installed into
# another finds its data where it was installed. The installed program is run and asked (through
# its trace) where its default chime and its sound program are; its icons, and its manual page, lie
# where the desktop and man look for them.
# Arguments: the build folder and the source folder.
set -euo pipefail
build=$1
source=$2
. "$source/tests/support/installed-program.sh"

prefix=$(mktemp -d /tmp/quenby-prefix-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ "$configured" != "$prefix" ] || { echo "the build was configured for the test's own prefix"; exit 1; }
cmake --install "$build" --prefix "$prefix" >/dev/null

trace=$(platform_trace_of "$prefix/bin/quenby")
found=$(chime_in "$trace")
[ "$found" = "$prefix/share/quenby/EMail1.wav" ] ||
  { echo "configured for $configured, installed to $prefix: the chime was found at '${found}'"; exit 1; }
echo "chime found at $found"
# The chime is played by the sound program, started for a play from beside the program; its folder
# holds nothing else but the TLS module, loaded from there by the first encrypted connection.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
player=$(sound_player_in "$trace")
[ "$player" = "$prefix/$libdir/quenby/quenby-sound" ] ||
  { echo "configured for $configured, installed to $prefix: the sound program was found at '${player}'"; exit 1; }
check_sound_player "$player"
[ "$(ls "$prefix/$libdir/quenby" | paste -sd ' ')" = "quenby-sound quenby-tls.so" ] ||
  { echo "$prefix/$libdir/quenby holds other files than the sound program and the TLS module:"; ls "$prefix/$libdir/quenby"; exit 1; }
echo "sound program found at $player"
# The program speaks to the network on the system's sockets: Qt Network, with the proxy and
# Kerberos libraries it brings along, would cost every start for nothing a check uses.
if readelf -d "$prefix/bin/quenby" | grep -q 'NEEDED.*libQt6Network'; then
  echo "the program links Qt Network"; exit 1
fi

check_icons "$prefix/share" invalid.quenby.Quenby

page=$prefix/share/man/man1/quenby.1.gz
[ -s "$page" ] || { echo "no manual page"; exit 1; }
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "the manual page has faults:"; echo "$warnings"; exit 1; }
warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
[ -z "$warnings" ] || { echo "groff warns of the manual page:"; echo "$warnings"; exit 1; }
for section in NAME SYNOPSIS OPTIONS FILES ENVIRONMENT "EXIT STATUS"; do
  zcat "$page" | grep -qx "\.SH \"*$section\"*" || { echo "the manual page has no $section"; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zcat "$page" | grep -q "^\.TH QUENBY 1 \"[0-9-]*\" \"Quenby $version\"" ||
  { echo "the manual page is not the one of version $version"; exit 1; }
echo "icons and manual page in place"
