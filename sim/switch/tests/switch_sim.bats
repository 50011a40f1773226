#!/usr/bin/env bats
# The simulated switch on its own: generic netlink through the preloaded
# library, pass-through of everything that is not the switch's, the state
# file shared by processes, and its delivery into a device.

setup() {
	: "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
	LIB="$BUILD_DIR/sim/switch/libswitchsim.so"
	T=$(mktemp -d "$BUILD_DIR/switchsim-test.XXXXXX")
	export SIM_SWITCH_STATE="$T/state/switch0"
	PRELOAD="${SANITIZE_PRELOAD:+$SANITIZE_PRELOAD:}$LIB"
	export ASAN_OPTIONS=detect_leaks=0
}

teardown() {
	rm -rf "$T"
}

@test "family look-ups: switch answered here, others by the kernel; short reads truncate" {
	run env LD_PRELOAD="$PRELOAD" /usr/bin/python3 "$BATS_TEST_DIRNAME/genl_probe.py" nlctrl switch no-such-family
	[ "$status" -eq 0 ]
	[ "$output" = "nlctrl 16
switch 16368
no-such-family error -2
short read 8 True
next True" ]
}

@test "without the library the kernel has no switch family" {
	run /usr/bin/python3 - <<'PY'
import socket, struct
s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 16)
s.bind((0, 0))
name = b"switch\0"
a = struct.pack("=HH", 4 + len(name), 2) + name + b"\0" * (-(4 + len(name)) % 4)
body = struct.pack("=BBH", 3, 1, 0) + a
s.send(struct.pack("=IHHII", 16 + len(body), 0x10, 5, 1, 0) + body)
print(struct.unpack_from("=i", s.recv(4096), 16)[0])
PY
	[ "$output" = "-2" ]
}

@test "the state file is the switch: changes seen by the next process, written whole" {
	tremlic=$BUILD_DIR/net/tremlic/tremlic
	LD_PRELOAD="$PRELOAD" "$tremlic" dev switch0 vlan 3 set ports "0t 4"
	LD_PRELOAD="$PRELOAD" "$tremlic" dev switch0 port 4 set pvid 3
	run env LD_PRELOAD="$PRELOAD" "$tremlic" dev switch0 vlan 3 get ports
	[ "$output" = "0t 4" ]
	grep -qx 'vlan 3 ports 0t 4' "$SIM_SWITCH_STATE"
	grep -qx 'port 4 pvid 3' "$SIM_SWITCH_STATE"
	grep -qx 'port 0 link up 1000 full txflow rxflow' "$SIM_SWITCH_STATE"
	[ ! -e "$SIM_SWITCH_STATE.new" ]
	# lines it does not understand are skipped, the rest still counts
	printf 'vlan 99 ports 1\nport x pvid 2\nvlan 3 vid 30\ngarbage\nport 4 pvid 99999\n' >> "$SIM_SWITCH_STATE"
	run env LD_PRELOAD="$PRELOAD" "$tremlic" dev switch0 vlan 3 get vid
	[ "$output" = 30 ]
	run env LD_PRELOAD="$PRELOAD" "$tremlic" dev switch0 port 4 get pvid
	[ "$output" = 3 ]
}

@test "parallel writers each keep their change" {
	tremlic=$BUILD_DIR/net/tremlic/tremlic
	for v in 1 2 3 4 5 6 7 8; do
		LD_PRELOAD="$PRELOAD" "$tremlic" dev switch0 vlan "$v" set vid "$((v + 100))" &
	done
	wait
	for v in 1 2 3 4 5 6 7 8; do
		grep -qx "vlan $v vid $((v + 100))" "$SIM_SWITCH_STATE"
	done
}

@test "delivery into a device: the image's tremlic runs with the stand-in, which keeps its state in /tmp" {
	: "${IMAGE_ROOT:?}"
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh -c \
		'tremlic dev switch0 set enable_vlan 1 && cat /tmp/sim-switch/switch0 | head -1 && head -1 /sbin/tremlic'
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "global enable_vlan 1" ]
	[ "${lines[1]}" = "#!/bin/sh" ]
}
