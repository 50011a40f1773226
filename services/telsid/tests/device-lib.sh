# shellcheck shell=sh
# Inside a device: the bus, varnid with a LAN of documentation prefixes on
# eth0, and telsid with a dhcp package the test writes.

T=/tmp/telsid-test
CFG=$T/config

wait_for() {
	local n=$(($1 * 5))
	shift
	while [ "$n" -gt 0 ]; do
		"$@" >/dev/null 2>&1 && return 0
		sleep 0.2
		n=$((n - 1))
	done
	echo "timed out: $*" >&2
	return 1
}

show_logs() {
	echo "--- telsid log"
	cat $T/telsid.log
	echo "--- varnid log"
	tail -n 30 $T/varnid.log
}

# start_network [extra lines for the lan section]
start_network() {
	mkdir -p "$CFG"
	{
		cat <<'CFGEOF'
config interface 'loopback'
	option device 'lo'
	option proto 'static'
	option ipaddr '127.0.0.1'
	option netmask '255.0.0.0'

config interface 'lan'
	option device 'eth0'
	option proto 'static'
	option ipaddr '192.168.1.1'
	option netmask '255.255.255.0'
	list ip6addr '2001:db8:1::1/64'
	list ip6addr 'fd00:db8:1::1/64'
CFGEOF
		printf '%s\n' "$@"
	} >"$CFG/network"
	printf '#!/bin/sh\n' >$T/hotplug
	chmod +x $T/hotplug
	veskd >$T/veskd.log 2>&1 &
	wait_for 10 test -S /var/run/vesk/vesk.sock
	varnid -S -c "$CFG" -h $T/hotplug >$T/varnid.log 2>&1 &
	wait_for 20 vesk call network.interface dump
	wait_for 20 sh -c 'ip -6 addr show dev eth0 | grep -q 2001:db8:1::1'
	# Both ends of each link need their link-local address before RS and
	# RA can flow.
	wait_for 20 linklocal_ready ip
	wait_for 20 linklocal_ready sim-host lan /usr/sbin/ip
	if grep -q "device 'eth1'" "$CFG/network"; then
		wait_for 20 linklocal_ready sim-host wan /usr/sbin/ip
	fi
}

# linklocal_ready <ip command...>: eth0 has a link-local address past DAD.
linklocal_ready() {
	local out
	out=$("$@" -6 addr show dev eth0 scope link) || return 1
	case $out in *fe80::*) ;; *) return 1 ;; esac
	case $out in *tentative*) return 1 ;; esac
	return 0
}

# write_dhcp <lines of the lan section>: the package, then a reload.
write_dhcp() {
	{
		cat <<CFGEOF
config telsid 'telsid'
	option maindhcp '0'
	option loglevel '${LOGLEVEL:-7}'

config dhcp 'lan'
	option interface 'lan'
	option ra 'server'
CFGEOF
		printf '%s\n' "$@"
	} >/etc/config/dhcp
}

start_telsid() {
	telsid -l 7 >$T/telsid.log 2>&1 &
	TELSID_PID=$!
	wait_for 20 grep -q 'Sending a RA on lan' $T/telsid.log
}

reload_telsid() {
	: >$T/telsid.log
	kill -HUP "$TELSID_PID"
	wait_for 10 grep -q 'Sending a RA on lan' $T/telsid.log
}

# solicit: one RS from the LAN host, the RA as rdisc6 prints it.
solicit() {
	sim-host lan /bin/rdisc6 -1 -r 3 -w 1500 eth0
}

# expect <text> in the last output (a fixed string, one per line).
expect() {
	if ! printf '%s\n' "$OUT" | grep -qF -- "$1"; then
		echo "FAIL: expected '$1' in:"
		printf '%s\n' "$OUT"
		return 1
	fi
}

refuse() {
	if printf '%s\n' "$OUT" | grep -qF -- "$1"; then
		echo "FAIL: unexpected '$1' in:"
		printf '%s\n' "$OUT"
		return 1
	fi
}
