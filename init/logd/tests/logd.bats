#!/usr/bin/env bats
# The log daemon and logread inside a booted device.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
}

# device <script>: a booted device, once the log init script's logd takes
# syslog lines and answers on the bus. In the script: wait_for CMD...
# polls CMD, bounded; logged <pattern> <n>: the log holds n matching lines.
device() {
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" boot -- /bin/sh -c '
		wait_for() { n=0; until "$@"; do n=$((n+1)); [ $n -lt 600 ] || { echo "timed out: $*" >&2; exit 9; }; sleep 0.1; done; }
		log_pid() { vesk call service list "{\"name\":\"log\"}" | jq -r ".log.instances[].pid // empty"; }
		logged() { [ "$(/sbin/logread 2>/dev/null | grep -cE "$1")" -ge "$2" ]; }
		# a line through /dev/log read back over the bus: the current
		# logd has both, not one that is going away
		probe=0
		log_ready() { probe=$((probe+1)); [ -n "$(log_pid)" ] && logger -t ready "probe $probe" && logged "ready: probe $probe\$" 1; }
		wait_log() { wait_for log_ready; }
		# tevad has reaped the last start link of the sandbox: the end of
		# boot message comes before the entries of the test
		booted() { ! grep -qsx S99zzzz-sim-boo /proc/[0-9]*/comm; }
		wait_for booted
		wait_log
		'"$1"
}

@test "logd: syslog lines and bus writes are read back with logread, -l and -e" {
	run device '
		logger -t first -p daemon.warn "one message"
		logger -t second "two"
		vesk call log write "{\"event\":\"three\"}"
		wait_for logged "first|second|three" 3
		/sbin/logread | grep -E "first|second|three" | cut -d" " -f6-
		echo ---
		# the last entry is the tail of the whole log; other daemons of the
		# device may log meanwhile, so both are read until they agree
		last_is_tail() { l=$(/sbin/logread -l 1); [ -n "$l" ] && [ "$l" = "$(/sbin/logread | tail -n 1)" ] && [ "$l" = "$(/sbin/logread -l 1)" ]; }
		wait_for last_is_tail
		echo "last: $(/sbin/logread -l 1 | wc -l) line, the tail"
		echo ---
		/sbin/logread -e "^first" | cut -d" " -f6-'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "daemon.warn first: one message
user.notice second: two
user.info vesk three
---
last: 1 line, the tail
---
daemon.warn first: one message" ]
}

@test "logd: the buffer keeps the newest entries within its size; -f follows new entries" {
	# the same service with a buffer of 2 KiB: the instance restarts
	run device '
		old=$(log_pid)
		vesk call service set "{\"name\":\"log\",\"instances\":{\"instance1\":{\"command\":[\"/sbin/logd\",\"-S\",\"2\"]}}}"
		wait_for eval "! kill -0 $old 2>/dev/null"
		wait_log
		i=0; while [ $i -lt 200 ]; do logger -t fill "entry $i"; i=$((i+1)); done
		wait_for logged "fill: entry 199\$" 1
		/sbin/logread | grep -c "fill: "
		# other daemons may log meanwhile: the fill entries kept are the
		# newest ones, without a gap
		/sbin/logread | grep "fill: " | sed -n "1p;\$p" | cut -d" " -f6-
		/sbin/logread -f > /tmp/follow &
		follower=$!
		# the buffer comes first: then the follower is registered
		wait_for test -s /tmp/follow
		logger -t later "after the start"
		wait_for grep -q "later: after the start" /tmp/follow
		kill $follower
		grep -c "later: after the start" /tmp/follow'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "${lines[0]}" -gt 5 ] && [ "${lines[0]}" -lt 200 ]
	[ "${lines[1]}" = "user.notice fill: entry $((200 - lines[0]))" ]
	[ "${lines[2]}" = "user.notice fill: entry 199" ]
	[ "${lines[3]}" = 1 ]
}

@test "logd: an instance's stdout and stderr reach the log under the command's name" {
	run device '
		vesk call service set "{\"name\":\"talk\",\"instances\":{\"i\":{\"command\":[\"/bin/sh\",\"-c\",\"echo to-out; echo to-err >&2\"],\"stdout\":true,\"stderr\":true}}}"
		wait_for logged "to-out|to-err|Started instance talk::i" 3
		/sbin/logread | grep -E "to-out|to-err|talk::i" | cut -d" " -f6-'
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -q "^daemon.info sh\[[0-9]*\]: to-out$"
	echo "$output" | grep -q "^daemon.err sh\[[0-9]*\]: to-err$"
	echo "$output" | grep -q "Started instance talk::i"
}
