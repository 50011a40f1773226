#!/bin/sh
# The client and the daemon in a fresh device: usage and name check, the
# first call before any ring file exists, the detached daemon with its pid
# file and title, the rows, the daemon's own end, -t 0 and a negative -t,
# and a stale pid file naming another process.
# shellcheck disable=SC2154 # pidf and ring come from common.sh
set -eu
. "$(dirname "$0")/common.sh"

# usage: also after an option the parser does not know
for args in "" "-x" "-t 5"; do
	# shellcheck disable=SC2086 # the options, split on purpose
	if yuvo-bwc $args 2>err >out; then fail "usage run '$args' succeeded"; else rc=$?; fi
	[ "$rc" = 1 ] || fail "usage status $rc"
	grep -v 'invalid option' err > usage || true
	printf 'Usage:\n\tyuvo-bwc [-t timeout] -i ifname\n\tyuvo-bwc [-t timeout] -r radiodev\n\tyuvo-bwc [-t timeout] -c\n\tyuvo-bwc [-t timeout] -l\n' |
		cmp -s - usage || fail "usage text: $(cat err)"
	[ ! -s out ] || fail "usage wrote to standard output"
done
echo "ok usage"

# names that would leave the ring directories: refused before any file
for n in . .. ../../etc/passwd eth0/x; do
	if yuvo-bwc -i "$n" >out 2>&1; then fail "name '$n' accepted"; else rc=$?; fi
	{ [ "$rc" = 1 ] && [ ! -s out ]; } || fail "name '$n': status $rc, $(cat out)"
	if yuvo-bwc -r "$n" >out 2>&1; then fail "radio name '$n' accepted"; fi
done
{ [ ! -e "$pidf" ] && [ ! -e "$ring" ]; } || fail "a refused name started a daemon"
echo "ok names refused"

# the first call: the daemon has written nothing yet
if yuvo-bwc -i eth0 >out 2>err; then
	echo "ok first call found a record already"
else
	rc=$?
	[ "$rc" = 1 ] || fail "first call status $rc"
	[ "$(cat err)" = "Failed to open /var/lib/yuvo-bwc/if/eth0: No such file or directory" ] ||
		fail "first call: $(cat err)"
	echo "ok first call fails to open"
fi
wait_for 10 test -s "$pidf" || fail "no pid file"
pid=$(daemon_pid)
{ [ "$(printf %s "$pid" | tr -d 0-9)" = "" ] && [ "$(wc -c < "$pidf")" = "${#pid}" ]; } ||
	fail "pid file '$(cat "$pidf")'"
[ "$(stat -c %a "$pidf")" = 600 ] || fail "pid file mode"
kill -0 "$pid" || fail "no process $pid"
tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q '^yuvo-bwc [0-9]* *$' ||
	fail "title '$(tr '\0' ' ' < "/proc/$pid/cmdline")'"
for fd in 0 1 2; do
	[ "$(readlink "/proc/$pid/fd/$fd")" = /dev/null ] || fail "descriptor $fd of the daemon"
done
# a session of its own: the session id (sixth field) is its pid
[ "$(cut -d' ' -f6 < "/proc/$pid/stat")" = "$pid" ] || fail "daemon shares its session"
echo "ok daemon $pid detached with pid file and title"

wait_for 10 rows_parse -i eth0 || fail "no rows for eth0"
wait_for 10 rows_parse -c || fail "no connection rows"
wait_for 10 rows_parse -l || fail "no load rows"
yuvo-bwc -i eth0 > rows
head -n -1 rows | grep -v '^\[ [0-9]*, [0-9]*, [0-9]*, [0-9]*, [0-9]* \],$' && fail "rows: $(cat rows)"
tail -n 1 rows | grep -q '^\[ [0-9]*, [0-9]*, [0-9]*, [0-9]*, [0-9]* \]$' || fail "last row"
{ [ "$(stat -c %a "$ring")" = 700 ] && [ "$(stat -c %a "$ring/if")" = 700 ]; } || fail "dir modes"
[ "$(stat -c '%a %s' "$ring/if/eth0")" = "600 2400" ] || fail "if file"
{ [ "$(stat -c '%s' "$ring/connections")" = 960 ] && [ "$(stat -c '%s' "$ring/load")" = 720 ]; } ||
	fail "ring sizes"
[ "$(daemon_pid)" = "$pid" ] || fail "a second daemon started"
[ ! -e "$ring/if/lo" ] || fail "lo sampled"
echo "ok rows"

# no client any more: it ends by itself and removes its pid file
wait_for 60 no_daemon || fail "daemon still there"
kill -0 "$pid" 2>/dev/null && fail "process $pid left"
echo "ok daemon ended"

# -t 0: one pass; a negative -t: no pass (its reader starts such daemons)
rm -rf "$ring"
yuvo-bwc -t 0 -l >/dev/null 2>&1 || true
wait_for 30 no_daemon || fail "-t 0 daemon still there"
[ "$(yuvo-bwc -t -1 -l | wc -l)" = 1 ] || fail "-t 0 rows"
wait_for 30 no_daemon || fail "-t -1 daemon still there"
[ "$(yuvo-bwc -t -1 -l | wc -l)" = 1 ] || fail "-t -1 wrote a record"
wait_for 30 no_daemon || fail "-t -1 daemon still there"
echo "ok -t 0 and -t -1"

# a stale pid file naming another process: a new daemon, no signal to it
sleep 300 &
other=$!
printf %s "$other" > "$pidf"
yuvo-bwc -t 2 -c >/dev/null 2>&1 || true
wait_for 10 sh -c "[ -s $pidf ] && [ \"\$(cat $pidf)\" != $other ]" || fail "no new daemon"
sleep 1
kill -0 "$other" || fail "the other process was signalled"
kill "$other"
wait_for 30 no_daemon || fail "daemon still there"
echo "ok stale pid file"

# started under a name too short for the whole title in its command line
# ("b\0-t2\0-c" holds 8 characters): the next client still finds the
# daemon by its task name and starts no second one
ln -sf /usr/bin/yuvo-bwc /tmp/b
PATH=/tmp:$PATH b -t2 -c >/dev/null 2>&1 || true
wait_for 10 test -s "$pidf" || fail "no pid file (short name)"
pid=$(daemon_pid)
wait_for 5 grep -q '^yuvo-bwc [0-9]*$' "/proc/$pid/comm" || fail "task name '$(cat "/proc/$pid/comm")'"
tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q '^yuvo-bwc *$' || fail "title '$(tr '\0' ' ' < "/proc/$pid/cmdline")'"
PATH=/tmp:$PATH b -t2 -c >/dev/null 2>&1 || true
sleep 1
[ "$(daemon_pid)" = "$pid" ] || fail "a second daemon under the short name"
wait_for 30 no_daemon || fail "daemon still there (short name)"
kill -0 "$pid" 2>/dev/null && fail "process $pid left (short name)"
echo "ok short name"
