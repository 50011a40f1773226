#!/usr/bin/env bats
# The framework against the real service manager: a device boots the image
# with a managed service and a run-once script added, and a check script
# inside it exercises the bus calls of rc.common and tevad.sh.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	ROOT=$(mktemp -d "$BUILD_DIR/rcshell-device.XXXXXX")
	export ROOT
	cp -a "$IMAGE_ROOT/." "$ROOT/"
	local fx="$BATS_TEST_DIRNAME/device"
	install -m 0755 "$fx/demo" "$ROOT/etc/init.d/demo"
	ln -sf ../init.d/demo "$ROOT/etc/rc.d/S60demo"
	mkdir -p "$ROOT/etc/dalk-defaults" "$ROOT/etc/config"
	install -m 0644 "$fx/90_demo" "$ROOT/etc/dalk-defaults/90_demo"
	: > "$ROOT/etc/config/demo"
	OUT="$ROOT.out"
	export OUT
	"$SOURCE_DIR/sim/device" --root "$ROOT" boot -- sh "$fx/check" > "$OUT" 2>&1 || :
}

teardown_file() {
	[ -n "${ROOT:-}" ] && rm -rf "$ROOT" "$ROOT.out"
}

# line <name>: the value the check script printed for a name
line() {
	sed -n "s/^$1: //p" "$OUT"
}

@test "the boot ran the start links, the run-once script and the board setup" {
	cat "$OUT"
	[[ "$(line booted-rcd)" == "S00sysfixtime S10boot "*"S60demo "*"S95done "* ]]
	[ "$(line run-once)" = "first-boot left=0" ]
	[ "$(line board)" = "dedure,zur225-udiz-i2 static" ]
	[ "$(line network)" = "192.168.1.1 eth0" ]
	[ "$(line checksums)" = 1 ]
}

@test "the bus offers the hotplug families that callers reach over it" {
	local f
	for f in dhcp neigh ntp tftp; do
		[[ " $(line hotplug)" == *" hotplug.$f "* ]] || { echo "no hotplug.$f: $(line hotplug)"; false; }
	done
}

@test "the service manager runs the described instances" {
	[ "$(line running)" = yes ]
	[ "$(line status)" = running ]
	[ "$(line instances)" = '["instance1","1000",true,"other","2000",true]' ]
	[ "$(line env)" = '{"DEMO":"1"}' ]
}

@test "signals reach the named instance only" {
	[ "$(line signal)" = 0 ]
	[ "$(line other)" = ended ]
	[ "$(line instance1)" = "still running" ]
}

@test "a committed change raises one reload through the trigger" {
	[ "$(line reloads)" = 1 ]
}

@test "stop runs the hook and removes the service" {
	[ "$(line stopped)" = yes ]
	[ "$(line stop-hook)" = "stop " ]
	[ "$(line signal-stopped)" = 4 ]
}
