#!/usr/bin/env bats
# The four files under /etc/ppp exactly as pppd must find them, and Debian's
# pppd reading the options file.

@test "options, filter and chap-secrets hold exactly their lines; resolv.conf points into /tmp" {
	cd "$IMAGE_ROOT/etc/ppp"
	diff -u - options <<'EOF2'
#debug
logfile /dev/null
noipdefault
noaccomp
nopcomp
nocrtscts
lock
maxfail 0
EOF2
	[ "$(head -n 2 filter)" = "# outbound and not icmp[0] != 8 and not tcp[13] & 4 != 0
19" ]
	[ "$(grep -vc '^#' filter)" = 20 ]
	[ "$(cat chap-secrets)" = "#USERNAME  PROVIDER  PASSWORD  IPADDRESS" ]
	[ "$(stat -c %a chap-secrets)" = 600 ]
	[ "$(stat -c %a options)" = 644 ]
	[ "$(readlink resolv.conf)" = /tmp/resolv.conf.ppp ]
}

# pppd_status <extra options line>: pppd's exit status after reading the
# options file in a device (2 is its status for an option it rejects)
pppd_status() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	command -v pppd >/dev/null || skip "no pppd"
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- sh -c '
		[ -z "$1" ] || echo "$1" >>/etc/ppp/options
		pppd notty nodetach dryrun >/dev/null 2>&1
		echo "status $?"' - "$1"
}

@test "pppd dryrun accepts the options file; an unknown line in it is refused" {
	run pppd_status ""
	echo "$output"
	# 0, or 4 where the kernel has no /dev/ppp: both come after the options
	[[ "$output" == "status 0" || "$output" == "status 4" ]]
	run pppd_status "nosuchoption"
	[ "$output" = "status 2" ]
}
