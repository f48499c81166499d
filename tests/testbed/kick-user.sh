#!/bin/sh
# kick-user.sh - the server cuts every connection of a user, as at a restart or an admin's kick.
#
# Usage: kick-user.sh DIR USER
set -eu
if [ $# -ne 2 ]; then echo "usage: $0 DIR USER" >&2; exit 2; fi
dir=$1 user=$2
# shellcheck disable=SC1091
. "$dir/testbed.env"
doveadm -c "$DOVECOT_CONF" kick "$user"
