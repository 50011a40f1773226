#!/usr/bin/env bats
# dropbear in a booted device: host keys made at the first start, key logins
# with Debian's client from the LAN host, from the WAN host only once the
# firewall package lets them in, a second section on a second port, and
# killclients.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	command -v dbclient >/dev/null || skip "no dbclient"
	ROOT=$(mktemp -d "$BUILD_DIR/ssh-boot.XXXXXX")
	export ROOT
	cp -a "$IMAGE_ROOT/." "$ROOT/"
	printf '\nconfig dropbear\n\toption Port %s\n' "'2222'" >>"$ROOT/etc/config/dropbear"
	printf '\nconfig dropbear\n\toption Interface lan\n\toption Port %s\n' "'2223'" >>"$ROOT/etc/config/dropbear"
	HOSTDIR="$ROOT.host"
	mkdir -p "$HOSTDIR"
	dropbearkey -t ed25519 -f "$HOSTDIR/id" >/dev/null 2>&1
	OUT="$ROOT.out"
	export OUT HOSTDIR
	"$SOURCE_DIR/sim/device" --root "$ROOT" --lan-addr 192.168.1.2/24 --wan-addr 198.51.100.1/24 boot -- \
		sh "$BATS_TEST_DIRNAME/boot/check" "$HOSTDIR" >"$OUT" 2>&1 || :
}

teardown_file() {
	[ -n "${ROOT:-}" ] && rm -rf "$ROOT" "$ROOT.out" "$ROOT.host"
}

line() {
	sed -n "s/^$1: //p" "$OUT"
}

@test "the first start replaces the placeholders by Ed25519 and RSA keys, no ECDSA" {
	cat "$OUT"
	[ -z "$(cat "$ROOT/etc/dropbear/dropbear_ed25519_host_key")" ]
	[ "$(line keys)" = "ed25519 rsa" ]
	[ "$(line mode)" = 700 ]
	[ "$(line servers)" = "/var/run/dropbear.1.pid /var/run/dropbear.2.pid /var/run/dropbear.3.pid " ]
}

@test "the LAN host logs in with its key on port 22, the second section's 2222 and the lan-bound 2223" {
	[ "$(line 'lan 22')" = hello ]
	[ "$(line 'lan 2222')" = hello ]
	[ "$(line 'lan 2223')" = hello ]
	[ "$(line 'bound to' | head -n 1)" = "-p 192.168.1.1:2223" ]
	[ "$(line 'bound to' | sort | uniq -d)" = "" ]
}

@test "the WAN host is refused until the firewall package allows SSH there" {
	[ "$(line 'wan 22')" = refused ]
	[ "$(line 'wan 22 allowed')" = hello ]
}

@test "killclients ends the other session, not its own nor the servers" {
	grep -E '^(killclients|after|servers alive)' "$OUT"
	[ "$(line killclients)" = "/etc/init.d/dropbear: Killing N... " ]
	[ "$(line after)" = "1 fewer" ]
	[ "$(line 'servers alive')" = yyy ]
}
