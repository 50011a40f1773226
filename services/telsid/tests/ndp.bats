#!/usr/bin/env bats
# The neighbour discovery proxy in a device sandbox: one upstream prefix
# spans the WAN and the LAN, and the hosts on either side reach each other
# with Debian's ping through the router's proxy entries and learnt routes.

load device-helper

setup() {
	[ -e /proc/sys/net/ipv6/conf/all/proxy_ndp ] ||
		skip "the kernel has no proxy_ndp setting"
	fresh_td "telsid-tests/ndp-$BATS_TEST_NUMBER"
}

@test "a host on the relayed LAN is reachable from upstream, and back, through the proxy" {
	device <<'EOS'
start_network "" "config interface 'wan'" "	option device 'eth1'" "	option proto 'static'" \
	"	list ip6addr '2001:db8:77::1/64'"
sysctl -qw net.ipv6.conf.all.forwarding=1
sim-host wan ip -6 addr add 2001:db8:77::100/64 dev eth0 nodad
sim-host lan ip -6 addr add 2001:db8:77::200/64 dev eth0 nodad
write_ndp() {
	cat >/etc/config/dhcp <<CFGEOF
config telsid 'telsid'
	option maindhcp '0'
	option loglevel '7'

config dhcp 'wan'
	option interface 'wan'
	option master '1'
	option ndp 'relay'

config dhcp 'lan'
	option interface 'lan'
	option ndp '$1'
CFGEOF
}
write_ndp relay
telsid -l 7 >$T/telsid.log 2>&1 &
TELSID_PID=$!
proxy_ndp() {
	wait_for 20 sh -c "[ \"\$(cat /proc/sys/net/ipv6/conf/$1/proxy_ndp)\" = $2 ]" ||
		{ show_logs; exit 1; }
}
proxy_ndp eth0 1
proxy_ndp eth1 1

wait_for 20 sim-host wan ping -6 -c 1 -W 1 2001:db8:77::200 || { show_logs; exit 1; }
grep -q 'Got a NS for 2001:db8:77::200 on wan' $T/telsid.log
grep -q 'Pinging for 2001:db8:77::200 on lan' $T/telsid.log
ip -6 neigh show proxy dev eth1 | grep -q '^2001:db8:77::200 '
ip -6 route show 2001:db8:77::200 | grep -q 'dev eth0 proto static metric 1024'
wait_for 20 sim-host lan ping -6 -c 1 -W 1 2001:db8:77::100 || { show_logs; exit 1; }
ip -6 neigh show proxy dev eth0 | grep -q '^2001:db8:77::100 '
ip -6 route show 2001:db8:77::100 | grep -q 'dev eth1 proto static metric 1024'

# Without a relay on the LAN the switches go back to 0.
write_ndp disabled
kill -HUP "$TELSID_PID"
proxy_ndp eth0 0
proxy_ndp eth1 0
kill -0 "$TELSID_PID"
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}
