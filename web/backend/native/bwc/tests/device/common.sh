#!/bin/sh
# Helpers of the sampler's device scripts.
# shellcheck disable=SC2034 # used by the scripts that source this
pidf=/var/run/yuvo-bwc.pid
# shellcheck disable=SC2034
ring=/var/lib/yuvo-bwc
cd /tmp || exit 1

# wait_for; its own fail below, which ends the script
. "$SIM_DIR/lib/checks.sh"

fail() {
	echo "FAIL $*" >&2
	exit 1
}


daemon_pid() {
	cat "$pidf" 2>/dev/null
}

# True once no sampler daemon is left: no pid file and no process whose
# title is the daemon's.
no_daemon() {
	[ ! -e "$pidf" ] || return 1
	for c in /proc/[0-9]*/cmdline; do
		tr '\0' ' ' 2>/dev/null < "$c" | grep -q '^yuvo-bwc -\{0,1\}[0-9][0-9]* *$' && return 1
	done
	return 0
}

# The last row of a client run, without brackets and commas: "t a b c ...".
last_row() {
	yuvo-bwc "$@" 2>/dev/null | tail -n 1 | tr -d '[],' | awk '{ $1 = $1; print }'
}

# True when the client's rows for "$@" are one JSON array with at least one row.
rows_parse() {
	{
		echo '['
		yuvo-bwc "$@" 2>/dev/null
		echo ']'
	} | jq -e 'length > 0 and all(.[]; type == "array")' >/dev/null
}
