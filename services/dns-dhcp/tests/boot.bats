#!/usr/bin/env bats
# dnsmasq in a booted device from the shipped dhcp package: the lan
# interface's trigger adds the range, a LAN host's udhcpc gets an address in
# it and resolves names the device serves, and leases reach the scripts of
# the dhcp hotplug family through the bus.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	ROOT=$(mktemp -d "$BUILD_DIR/dns-dhcp-boot.XXXXXX")
	export ROOT
	cp -a "$IMAGE_ROOT/." "$ROOT/"
	install -m 0755 "$BATS_TEST_DIRNAME/boot/50-record" "$ROOT/etc/hotplug.d/dhcp/50-record"
	HOSTDIR="$ROOT.host"
	mkdir -p "$HOSTDIR"
	install -m 0755 "$BATS_TEST_DIRNAME/boot/lease" "$HOSTDIR/lease.sh"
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

@test "the lan trigger adds the range; dnsmasq runs and accepts its file" {
	cat "$OUT"
	[ "$(line range)" = "dhcp-range=set:lan,192.168.1.100,192.168.1.249,255.255.255.0,12h" ]
	[ "$(line script)" = 1 ]
	[ "$(line running)" = running ]
	[ "$(line test)" = "dnsmasq: syntax check OK." ]
	[ "$(line probe)" = 0 ]
	# the instance restarted for its new file is not hung up on
	[ "$(line 'hangup deaths')" = 0 ]
}

@test "a LAN host's udhcpc gets an address in the range with the device as router and resolver" {
	read -r ip mask router dns domain <<<"$(line lease)"
	[[ "$ip" =~ ^192\.168\.1\.([0-9]+)$ ]]
	n=${BASH_REMATCH[1]}
	[ "$n" -ge 100 ] && [ "$n" -le 249 ]
	[ "$mask" = 255.255.255.0 ]
	[ "$router" = 192.168.1.1 ]
	[ "$dns" = 192.168.1.1 ]
	[ "$domain" = lan ]
	[ "$(line leases)" = "$ip lanpc" ]
}

@test "the LAN host resolves the router's name and its own lease name" {
	grep -E "^(router name|resolve|nslookup)" "$OUT"
	[ -n "$(line 'router name')" ]
	[[ "$(line 'resolve router')" == "192.168.1.1 "* ]]
	read -r ip _ <<<"$(line lease)"
	[ "$(line 'resolve client')" = "$ip " ]
}

@test "the lease reached the dhcp hotplug scripts through the bus" {
	read -r ip _ <<<"$(line lease)"
	[[ "$(line event)" =~ ^add\ [0-9a-f:]{17}\ $ip\ lanpc$ ]]
}

@test "a hostile host name stays one value of the hotplug message" {
	[ "$(line hostile)" = 'update 02:00:00:00:00:01 192.168.1.77 x","ACTION=forged\' ]
}

@test "stop ends dnsmasq, gives the resolver file back and drops the probe stamps" {
	[ "$(line stopped)" = "not running" ]
	[ "$(line 'resolv link')" = /tmp/resolv.conf.d/resolv.conf.auto ]
	[ "$(line stamps)" = 0 ]
}

@test "a foreign DHCP server on the LAN keeps the range out, with the log line and the stamp" {
	grep "^foreign\|^lan dnsmasq" "$OUT"
	[ "$(line 'foreign range')" = 0 ]
	[ "$(line 'foreign stamp')" = 1 ]
	[ "$(line 'foreign log')" = 1 ]
}
