#!/bin/sh
# set-password.sh - give an existing testbed user another password (takes effect at once).
#
# Usage: set-password.sh DIR USER PASSWORD
set -eu
if [ $# -ne 3 ]; then echo "usage: $0 DIR USER PASSWORD" >&2; exit 2; fi
dir=$1 user=$2 pass=$3
case $user$pass in *:*|*/*|*"
"*) echo "user and password must not contain ':', '/' or a line break" >&2; exit 2 ;; esac
grep -q "^$user:" "$dir/users" || { echo "no user $user" >&2; exit 1; }
# Dovecot sees a change by the file's time in whole seconds: one written in the second of the
# last change would go unread.
sleep 1
sed "s/^$user:[^:]*:/$user:{PLAIN}$pass:/" "$dir/users" > "$dir/users.new"
cat "$dir/users.new" > "$dir/users"
rm -f "$dir/users.new"
