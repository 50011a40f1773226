#!/usr/bin/env bats
# The network service in a booted device: the service manager starts varnid
# from /etc/init.d/network with the default configuration, and a committed
# change of the network package reloads it through the trigger.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	ROOT=$(mktemp -d "$BUILD_DIR/net-boot.XXXXXX")
	export ROOT
	cp -a "$IMAGE_ROOT/." "$ROOT/"
	mkdir -p "$ROOT/etc/hotplug.d/iface"
	install -m 0644 "$BATS_TEST_DIRNAME/boot/99-record" "$ROOT/etc/hotplug.d/iface/99-record"
	OUT="$ROOT.out"
	export OUT
	"$SOURCE_DIR/sim/device" --root "$ROOT" --lan-addr 192.168.1.2/24 boot -- \
		sh "$BATS_TEST_DIRNAME/boot/check" >"$OUT" 2>&1 || :
}

teardown_file() {
	[ -n "${ROOT:-}" ] && rm -rf "$ROOT" "$ROOT.out"
}

# line <name>: the value the check script printed for a name
line() {
	sed -n "s/^$1: //p" "$OUT"
}

@test "boot: the lan comes up on br-lan over eth0 and answers the LAN host" {
	cat "$OUT"
	[ "$(line running)" = running ]
	[ "$(line lan)" = '[true,"static","br-lan","br-lan",[{"address":"192.168.1.1","mask":24}]]' ]
	[ "$(line port)" = br-lan ]
	[ "$(line ping)" = 192.168.1.1 ]
}

@test "boot: the iface scripts ran through hotplug-call with ACTION, INTERFACE and DEVICE" {
	[ -x "$IMAGE_ROOT/sbin/hotplug-call" ]
	[[ "$(line events)" == *" ifup lan br-lan" ]]
}

@test "a committed lan address and its config.change event reload the running daemon" {
	[ "$(line reloaded)" = '["192.168.1.254/24"]' ]
	[ "$(line 'same daemon')" = yes ]
	[ "$(line 'ping after reload')" = 192.168.1.254 ]
	[[ "$(line 'events after reload')" == *"ifdown lan br-lan,ifup lan br-lan,"* ]]
}

@test "stop takes the interfaces down and ends the daemon" {
	[ "$(line stopped)" = "not running 3" ]
}
