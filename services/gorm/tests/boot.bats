#!/usr/bin/env bats
# The shipped firewall in a booted device, between a LAN host and an
# upstream host: masquerading, refused upstream traffic, a port forward
# with reflection, the iface hotplug reload and the init script's stop.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	ROOT=$(mktemp -d "$BUILD_DIR/gorm-boot.XXXXXX")
	export ROOT
	cp -a "$IMAGE_ROOT/." "$ROOT/"
	# a custom rule of the owner, which a reload must leave in place
	echo 'iptables -I INPUT -s 198.51.100.77 -j DROP' >> "$ROOT/etc/firewall.user"
	OUT="$ROOT.out"
	mkdir -p "$OUT.d"
	export OUT
	"$SOURCE_DIR/sim/device" --root "$ROOT" --lan-addr 192.168.1.2/24 --wan-addr 203.0.113.2/24 \
		boot -- sh "$BATS_TEST_DIRNAME/boot/check" "$OUT.d" >"$OUT" 2>&1 || :
}

teardown_file() {
	[ -n "${ROOT:-}" ] && rm -rf "$ROOT" "$ROOT.out" "$ROOT.out.d"
}

line() {
	sed -n "s/^$1: //p" "$OUT"
}

@test "boot: the firewall starts from its init script and follows the wan's ifup" {
	cat "$OUT"
	[ "$(line enabled)" = yes ]
	[ "$(line started)" -gt 0 ]
	[ "$(line hotplug)" = "Reloading firewall due to ifup of wan (eth1)" ]
	[ "$(line 'wan zone')" = 1 ]
}

@test "LAN to upstream is masqueraded; upstream to LAN and to the device is refused" {
	[ "$(line masq)" = "hello 203.0.113.1" ]
	grep -qx 203.0.113.1 "$OUT.d/wan.peers"
	[ "$(line conntrack)" -ge 1 ] || skip "this kernel offers no conntrack table to read"
	[ "$(line 'wan to lan')" = refused ]
	[ "$(line 'wan to device')" = refused ]
	[ "$(line 'lan to device')" = "hello 192.168.1.2" ]
}

@test "the shipped rules: ping and DHCP renew from the upstream, no IPv6 masquerading, user rules" {
	[ "$(line 'wan ping')" = yes ]
	[ "$(line 'dhcp renew rule')" = 1 ]
	[ "$(line 'ipv6 masq')" = 0 ]
	[ "$(line 'user rule')" = 1 ]
	[ "$(line 'user rule after reload')" = 1 ]
}

@test "a port forward from the upstream reaches the LAN host, also reflected from the LAN" {
	[ "$(line redirect)" = "hello 203.0.113.2" ]
	[ "$(line reflection)" = "hello 192.168.1.1" ]
}

@test "only interfaces of a zone reload the firewall; stop flushes it" {
	[ "$(line 'spare reloads')" = 0 ]
	[ "$(line 'wan reloads')" -ge 1 ]
	# an update without changed addresses or data, and ifdown, reload nothing
	[ "$(line 'route update reloads')" = 0 ]
	[ "$(line 'address update reloads')" = 2 ]
	[ "$(line 'update log')" = 2 ]
	[ "$(line stopped)" = "0 1" ]
}

@test "the init script gives the service manager the reload trigger and the validations" {
	[ "$(line trigger)" = '[["config.change",["if",["eq","package","firewall"],["run_script","/etc/init.d/firewall","reload"]],1000]]' ]
	[ "$(line validate)" = '[{"package":"firewall","type":"redirect","data":{"proto":"or(uinteger, string)","src":"string","src_ip":"cidr","src_dport":"or(port, portrange)","dest":"string","dest_ip":"cidr","dest_port":"or(port, portrange)","target":"or(\"SNAT\", \"DNAT\")"}},{"package":"firewall","type":"rule","data":{"proto":"or(uinteger, string)","src":"string","dest":"string","src_port":"or(port, portrange)","dest_port":"or(port, portrange)","target":"string"}}]' ]
}
