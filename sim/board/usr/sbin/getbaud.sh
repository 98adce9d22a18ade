#!/bin/sh
# Stand-in for the board's /usr/sbin/getbaud.sh: records the call (its arguments, one line, in the board's
# var/log/sim-calls.log) and does nothing else.
root=$(cd "$(dirname "$0")/../.." && pwd)
line="getbaud.sh"
[ $# -gt 0 ] && line="$line $*"
echo "$line" >> "$root/var/log/sim-calls.log"
exit 0
