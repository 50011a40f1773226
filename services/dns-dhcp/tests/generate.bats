#!/usr/bin/env bats
# The init script's generated files for a table of dhcp packages (one case
# directory each under cases/, with the expected files in expect/), made in
# a device against a bus that holds the case's interface status; dnsmasq
# itself checks every generated configuration.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	OUT=$(mktemp -d "$BUILD_DIR/dns-dhcp-gen.XXXXXX")
	export OUT
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- \
		sh "$BATS_TEST_DIRNAME/generate" "$OUT" "$BATS_TEST_DIRNAME"/cases/*/ >"$OUT.log" 2>&1
}

teardown_file() {
	[ -n "${OUT:-}" ] && rm -rf "$OUT" "$OUT.log"
}

# same <case>: the files made for the case are exactly the expected ones
same() {
	local c="$1" f
	[ -d "$OUT/$c" ] || { cat "$OUT.log"; return 1; }
	for f in "$BATS_TEST_DIRNAME/cases/$c/expect"/*; do
		diff -u "$f" "$OUT/$c/${f##*/}"
	done
	for f in "$OUT/$c"/conf.* "$OUT/$c"/hosts.* "$OUT/$c"/resolv.conf; do
		[ -e "$f" ] || continue
		[ -e "$BATS_TEST_DIRNAME/cases/$c/expect/${f##*/}" ] || { echo "unexpected ${f##*/}"; return 1; }
	done
}

# accepted <case>: dnsmasq's syntax check passed every configuration made
accepted() {
	local f n=0
	for f in "$OUT/$1"/test.*; do
		[ -e "$f" ] || continue
		cat "$f"
		[ "$(tail -n 1 "$f")" = ok ]
		n=$((n + 1))
	done
	[ "$n" -gt 0 ]
}

@test "shipped package: DNS, the lan range .100-.249, no DHCP on the wan device, the router's name" {
	same shipped
	accepted shipped
}

@test "boot: DNS only, no range, interface or relay lines" {
	same boot
	accepted boot
	! grep -E '^(dhcp-range|interface|except-interface|dhcp-relay)=' "$OUT/boot"/conf.*
}

@test "ranges: end at .254, one address, dotted start, netmask option, static, tags; not on dhcp uplinks" {
	same ranges
	accepted ranges
}

@test "every section type, both DHCP option lists, router names of modes 2-4, features the build lacks dropped" {
	same full
	accepted full
	! grep -q '^ipset' "$OUT/full/conf.main"
}

@test "instances: the unnamed section is the default on the bus, instance-bound sections stay with theirs" {
	same instances
	accepted instances
}

@test "ULA addresses of the interface join the router's hosts entries" {
	same ula
}

@test "dnssec on a build without it stops the script with status 1" {
	same dnssec
	[ ! -e "$OUT/dnssec/service-set" ]
}

@test "a line break in a value refuses that section; the rest is generated" {
	same safe
	accepted safe
	! grep -q '192.0.2.66' "$OUT/safe"/conf.*
	same safe-main
	! ls "$OUT/safe-main"/conf.* 2>/dev/null
}

@test "reload with unchanged files sends the description again, then has every instance signalled (SIGHUP by default)" {
	same reload
	accepted reload
}

@test "a build with DHCPv6 and no DHCPv6 server installed: RA parameters, DHCPv6 ranges, DUIDs and host ids" {
	same dhcpv6-build
	accepted dhcpv6-build
}
