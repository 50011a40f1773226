#!/usr/bin/env bats
# Devices are independent of each other and leave nothing behind: not after
# a run, not when sim/device is killed.

bats_require_minimum_version 1.5.0
load helper

setup_file() {
	export ROOT="$BATS_FILE_TMPDIR/root"
	make_root "$ROOT"
	export BOOT_ROOT="$BATS_FILE_TMPDIR/boot-root"
	make_root "$BOOT_ROOT"
	make_init "$BOOT_ROOT"
}

# procs <token>: processes whose command line holds the token
procs() {
	pgrep -f -- "$1" || :
}

# running <pattern>, gone <pattern>: conditions for wait_until, checked anew
# each time. A pattern anchored at "^sh -c " finds the command itself, not
# the sim/device whose arguments carry it.
running() {
	pgrep -f -- "$1" >/dev/null
}
gone() {
	! pgrep -f -- "$1" >/dev/null
}

@test "a run leaves no namespace, mount, process or state behind" {
	local name="life$$" tok="vt-token-$$-a"
	run "$SIM" --root "$ROOT" --name "$name" run -- sh -c "
		sh -c \"sleep 600; : $tok\" &
		sim-host lan sh -c \"sleep 600; : $tok-lan\" &
		sleep 0.2; echo started"
	[ "$status" -eq 0 ]
	[ -z "$(leftovers "$name")" ]
	[ -z "$(procs "$tok")" ]
}

@test "parallel devices do not collide" {
	local i pids=() dir="$BATS_TEST_TMPDIR"
	for i in 1 2 3 4 5 6; do
		"$SIM" --root "$ROOT" --lan-addr 192.0.2.2/24 run -- sh -c '
			set -e
			echo "$SIM_NAME" > /tmp/who
			/usr/sbin/ip addr add 192.0.2.1/24 dev eth0
			/usr/sbin/ip link set eth0 up
			sim-host lan ping -c 1 -W 5 192.0.2.1 >/dev/null
			iptables -A INPUT -j ACCEPT -m comment --comment "$SIM_NAME"
			sleep 0.5
			[ "$(cat /tmp/who)" = "$SIM_NAME" ] && [ "$(hostname)" = "$SIM_NAME" ]
			[ "$(iptables -S INPUT | grep -c -- "-j ACCEPT")" = 1 ]
			echo "$SIM_NAME"' > "$dir/out$i" 2>&1 &
		pids+=($!)
	done
	for i in 0 1 2 3 4 5; do
		wait "${pids[$i]}" || { cat "$dir/out$((i + 1))"; false; }
	done
	[ "$(cat "$dir"/out* | sort -u | wc -l)" -eq 6 ]
}

@test "a killed sim/device removes its device" {
	local sig want name tok
	while read -r sig want; do
		name="kill$sig$$" tok="vt-token-$$-$sig"
		env --default-signal=INT,TERM,HUP "$SIM" --root "$ROOT" --name "$name" run -- \
			sh -c "sim-host lan sh -c 'sleep 600; : $tok-in' & sleep 600; : $tok" 3>&- &
		local dev=$!
		BG_DEVICES+=" $dev"
		wait_until 100 running "^sh -c sleep 600; : $tok-in"
		"$SIM" --name "$name" host wan -- sh -c "sleep 600; : $tok-out" 3>&- &
		BG_DEVICES+=" $!"
		wait_until 100 running "^sh -c sleep 600; : $tok-out"
		kill -"$sig" "$dev"
		local st=0
		wait "$dev" || st=$?
		[ "$st" -eq "$want" ] || { echo "$sig: status $st, want $want"; false; }
		wait_until 50 gone "$tok"
		[ -z "$(leftovers "$name")" ] || { echo "$sig:"; leftovers "$name"; false; }
	done <<-'CASES'
	TERM 143
	INT 130
	HUP 129
	CASES
}

@test "after a SIGKILL the device dies with sim/device and the next run sweeps the rest" {
	local name="gone$$" tok="vt-token-$$-kill"
	"$SIM" --root "$ROOT" --name "$name" run -- sh -c "sleep 600; : $tok" 3>&- &
	local dev=$!
	BG_DEVICES+=" $dev"
	wait_until 100 running "^sh -c sleep 600; : $tok"
	kill -KILL "$dev"
	wait "$dev" || :
	wait_until 50 gone "$tok"
	run "$SIM" --root "$ROOT" run -- true
	[ "$status" -eq 0 ]
	[ -z "$(leftovers "$name")" ]
}

@test "a name in use is refused" {
	local name="dup$$"
	"$SIM" --root "$ROOT" --name "$name" run -- sleep 600 3>&- &
	local dev=$!
	BG_DEVICES+=" $dev"
	wait_until 100 test -s "/run/vsim/$name/ready"
	run "$SIM" --root "$ROOT" --name "$name" run -- true
	[ "$status" -eq 125 ]
	[[ "$output" == *"exists"* ]]
	kill -TERM "$dev"
	wait "$dev" || :
	[ -z "$(leftovers "$name")" ]
}

@test "boot starts the image's /sbin/init as process 1 and runs the command once booted" {
	run "$SIM" --root "$BOOT_ROOT" boot -- sh -c '
		echo "pid1=$(tr "\0" " " < /proc/1/cmdline)"
		cat /tmp/vt-service
		cat /.sim/console
		exit 5'
	echo "$output"
	[ "$status" -eq 5 ]
	[[ "$output" == *"pid1=/bin/sh /sbin/init"* ]]
	[[ "$output" == *started* ]]
	[[ "$output" == *"vt-init: done"* ]]
}

@test "boot without /sbin/init falls back to run, with a note" {
	run "$SIM" --root "$ROOT" boot -- sh -c 'cat /proc/1/comm'
	[ "$status" -eq 0 ]
	[[ "$output" == *"no /sbin/init"* ]]
	[[ "$output" == *tini* ]]
}

@test "shell: a shell in a booted device, from a pipe and on a terminal" {
	run bash -c "printf 'echo \"in \$(hostname) pid1=\$(cat /proc/1/comm)\"\nexit 3\n' | '$SIM' --root '$BOOT_ROOT' shell"
	echo "$output"
	[ "$status" -eq 3 ]
	[[ "$output" == *"in d"[0-9]*" pid1=init"* ]]

	run script -qec "'$SIM' --root '$ROOT' shell" /dev/null <<-'IN'
	[ -t 0 ] && [ -t 1 ] && echo "on-a-$(echo tty)"
	exit 4
	IN
	echo "$output"
	[ "$status" -eq 4 ]
	[[ "$output" == *"on-a-tty"* ]]
}
