#!/usr/bin/env bats
# The shipped dhcpv6 handler runs pelkast in a booted device against kea on
# the WAN host; varnid gets the address and the delegated prefix.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	ROOT=$(mktemp -d "$BUILD_DIR/pelkast-boot.XXXXXX")
	export ROOT
	cp -a "$IMAGE_ROOT/." "$ROOT/"
	HOSTDIR="$ROOT.host"
	mkdir -p "$HOSTDIR"
	cp "$BATS_TEST_DIRNAME/boot/kea.json" "$HOSTDIR/kea.json"
	OUT="$ROOT.out"
	export OUT HOSTDIR
	"$SOURCE_DIR/sim/device" --root "$ROOT" boot -- \
		sh "$BATS_TEST_DIRNAME/boot/check" "$HOSTDIR" >"$OUT" 2>&1 || :
}

teardown_file() {
	[ -n "${ROOT:-}" ] && rm -rf "$ROOT" "$ROOT.out" "$ROOT.host"
}

line() {
	sed -n "s/^$1: //p" "$OUT"
}

@test "varnid runs pelkast through the dhcpv6 handler" {
	cat "$OUT" >&3
	[ "$(line running)" = yes ]
	[[ "$(line cmdline)" == "/usr/sbin/pelkast -s /lib/varnid/dhcpv6.script "*"-P 56"*" eth1 " ]]
}

@test "ifstatus wan6 shows the leased address and the delegated prefix" {
	cat "$OUT"
	status=$(line status)
	[[ "$status" =~ \"ipv6-address\":\[\{\"address\":\"2001:db8:1::1[0-9a-f][0-9a-f]\",\"mask\":128 ]]
	[[ "$status" =~ \"ipv6-prefix\":\[\{\"address\":\"2001:db8:1[0-9a-f][0-9a-f]::\",\"mask\":56 ]]
	[[ "$status" =~ \"dns-server\":\[\"2001:db8:1::53\"\] ]]
}
