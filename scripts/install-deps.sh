#!/usr/bin/env bash
# Installs the Debian packages of the groups named (build, test, package, fuzz, dev) from
# scripts/debian-packages.txt, as root or through sudo; packages already there are left alone, and
# so are the packages built from the same source as a new one (apt would otherwise upgrade dpkg
# itself along with a new dpkg-dev).
#
# A line "GROUP (unpacked): package ..." names packages that are fetched with apt-get download and
# unpacked (dpkg-deb -x) into $QUENBY_UNPACKED_SERVERS (/opt/quenby-test-servers), never
# installed: no maintainer script of theirs runs, so they create no user and start no service, and
# they may conflict with installed packages. A package already unpacked there is left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=${*:-build}
unpacked_root=${QUENBY_UNPACKED_SERVERS:-/opt/quenby-test-servers}
wanted=()
to_unpack=()
for g in $groups; do
  while read -r pkgs; do wanted+=($pkgs); done < <(sed -n "s/^$g: //p" "$here/debian-packages.txt")
  while read -r pkgs; do to_unpack+=($pkgs); done < <(sed -n "s/^$g (unpacked): //p" "$here/debian-packages.txt")
done
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
missing_unpacked=()
for p in "${to_unpack[@]}"; do
  [ -e "$unpacked_root/.unpacked/$p" ] || missing_unpacked+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_unpacked[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
    -o APT::Get::Upgrade-By-Source-Package=false "${missing[@]}"
fi
if [ ${#missing_unpacked[@]} -gt 0 ]; then
  echo "Unpacking into $unpacked_root: ${missing_unpacked[*]}"
  debs=$(mktemp -d)
  trap 'rm -rf "$debs"' EXIT
  # As root, apt downloads as its own user, which must be able to write there.
  [ -n "$sudo" ] || chown _apt "$debs" 2>/dev/null || true
  (cd "$debs" && apt-get download -q "${missing_unpacked[@]}")
  $sudo mkdir -p "$unpacked_root/.unpacked"
  for p in "${missing_unpacked[@]}"; do
    deb=$(ls "$debs/${p}_"*.deb)
    $sudo dpkg-deb -x "$deb" "$unpacked_root"
    dpkg-deb -f "$deb" Version | $sudo tee "$unpacked_root/.unpacked/$p" >/dev/null
  done
fi
