#!/usr/bin/env bats
# The log daemon and logread inside a booted device.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
}

# device <script>: a booted device, once the log init script's logd answers
device() {
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" boot -- /bin/sh -c '
		log_pid() { vesk call service list "{\"name\":\"log\"}" | jq -r ".log.instances[].pid // empty"; }
		wait_log() { n=0; until vesk list log >/dev/null 2>&1 && [ -n "$(log_pid)" ]; do n=$((n+1)); [ $n -lt 100 ] || exit 9; sleep 0.1; done; }
		wait_log
		'"$1"
}

@test "logd: syslog lines and bus writes are read back with logread, -l and -e" {
	run device '
		logger -t first -p daemon.warn "one message"
		logger -t second "two"
		vesk call log write "{\"event\":\"three\"}"
		sleep 0.3
		/sbin/logread | grep -E "first|second|three" | cut -d" " -f6-
		echo ---
		/sbin/logread -l 1 | cut -d" " -f6-
		echo ---
		/sbin/logread -e "^first" | cut -d" " -f6-'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "daemon.warn first: one message
user.notice second: two
user.info vesk three
---
user.info vesk three
---
daemon.warn first: one message" ]
}

@test "logd: the buffer keeps the newest entries within its size; -f follows new entries" {
	# the same service with a buffer of 2 KiB: the instance restarts
	run device '
		old=$(log_pid)
		vesk call service set "{\"name\":\"log\",\"instances\":{\"instance1\":{\"command\":[\"/sbin/logd\",\"-S\",\"2\"]}}}"
		n=0; while kill -0 "$old" 2>/dev/null; do n=$((n+1)); [ $n -lt 100 ] || exit 8; sleep 0.1; done
		wait_log
		i=0; while [ $i -lt 200 ]; do logger -t fill "entry $i"; i=$((i+1)); done
		sleep 0.5
		/sbin/logread | grep -c fill
		/sbin/logread | tail -n 1 | cut -d" " -f6-
		/sbin/logread -f > /tmp/follow &
		sleep 0.5
		logger -t later "after the start"
		sleep 0.5
		kill $!
		grep -c "later: after the start" /tmp/follow'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "${lines[0]}" -gt 5 ] && [ "${lines[0]}" -lt 200 ]
	[ "${lines[1]}" = "user.notice fill: entry 199" ]
	[ "${lines[2]}" = 1 ]
}

@test "logd: an instance's stdout and stderr reach the log under the command's name" {
	run device '
		vesk call service set "{\"name\":\"talk\",\"instances\":{\"i\":{\"command\":[\"/bin/sh\",\"-c\",\"echo to-out; echo to-err >&2\"],\"stdout\":true,\"stderr\":true}}}"
		sleep 0.5
		/sbin/logread | grep -E "to-out|to-err|talk::i" | cut -d" " -f6-'
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -q "^daemon.info sh\[[0-9]*\]: to-out$"
	echo "$output" | grep -q "^daemon.err sh\[[0-9]*\]: to-err$"
	echo "$output" | grep -q "Started instance talk::i"
}
