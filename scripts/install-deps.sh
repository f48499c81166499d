#!/usr/bin/env bash
# Installs the Debian packages of the groups named (build, test, package, fuzz, dev) from
# scripts/debian-packages.txt, as root or through sudo; packages already there are left alone, and
# so are the packages built from the same source as a new one (apt would otherwise upgrade dpkg
# itself along with a new dpkg-dev).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=${*:-build}
wanted=()
for g in $groups; do
  while read -r pkgs; do wanted+=($pkgs); done < <(sed -n "s/^$g: //p" "$here/debian-packages.txt")
done
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
  -o APT::Get::Upgrade-By-Source-Package=false "${missing[@]}"
