#!/usr/bin/env bats
# The failsafe hook: a daemonised server with a fresh Ed25519 key of its own.

@test "the failsafe hook makes an Ed25519 key and starts a server with it" {
	[ "$(id -u)" = 0 ] || skip "needs root"
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- sh -c '
		boot_hook_add() { echo "hook: $1 $2"; hook=$2; }
		. /lib/preinit/99_10_failsafe_dropbear
		"$hook"
		echo "key: $(dropbearkey -y -f /tmp/dropbear_failsafe_host_key | grep -o "^ssh-[a-z0-9]*")"
		pid=$(pidof dropbear)
		echo "server: $(tr "\0" " " </proc/$pid/cmdline)"'
	echo "$output"
	[[ "$output" == *"hook: failsafe failsafe_dropbear"* ]]
	[[ "$output" == *"key: ssh-ed25519"* ]]
	[[ "$output" == *"server: dropbear -r /tmp/dropbear_failsafe_host_key "* ]]
}
