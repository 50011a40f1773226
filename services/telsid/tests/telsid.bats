#!/usr/bin/env bats
# telsid in a device sandbox: router advertisements read by Debian's
# rdisc6 and radvdump on the LAN host, relaying of an upstream radvd, and
# following varnid.

load device-helper

setup() {
	fresh_td "telsid-tests/$BATS_TEST_NUMBER"
}

device_lib() {
	echo "BATS_DIR='$SOURCE_DIR/net/varnid/tests'"
}

@test "advertised fields for a table of configurations" {
	device <<'EOS'
start_network
write_dhcp "	list dns '2001:db8::53'" "	list domain 'example.org'" \
	"	option ra_mtu '1400'" "	option ra_preference 'high'" \
	"	list ra_flags 'managed-config'" "	list ra_flags 'other-config'" \
	"	option ra_hoplimit '64'" "	option ra_reachabletime '30000'" \
	"	option ra_retranstime '1000'"
start_telsid || { show_logs; exit 1; }
OUT=$(solicit) || { echo "$OUT"; show_logs; exit 1; }
expect "Hop limit                 :           64 (      0x40)"
expect "Stateful address conf.    :          Yes"
expect "Stateful other conf.      :          Yes"
expect "Router preference         :         high"
# No default route on the router: lifetime 0.
expect "Router lifetime           :            0 (0x00000000) seconds"
expect "Reachable time            :        30000 (0x00007530) milliseconds"
expect "Retransmit time           :         1000 (0x000003e8) milliseconds"
expect "Prefix                   : 2001:db8:1::/64"
expect "Prefix                   : fd00:db8:1::/64"
expect "MTU                      :         1400 bytes (valid)"
expect "Recursive DNS server     : 2001:db8::53"
expect "DNS search list          : example.org"
expect "Source link-layer address: $(cat /sys/class/net/eth0/address | tr a-f A-F)"

# A default route and a public prefix: three times the maximum interval.
ip -6 route add default via fe80::99 dev eth0
reload_telsid
OUT=$(solicit)
expect "Router lifetime           :         1800 (0x00000708) seconds"

# Only a ULA prefix left: no default route announced, and the warning.
write_dhcp "	option prefix_filter 'fd00::/8'" "	option ra_maxinterval '30'" \
	"	option dns_service '0'"
reload_telsid
OUT=$(solicit)
expect "Router lifetime           :            0 (0x00000000) seconds"
refuse "Prefix                   : 2001:db8:1::/64"
refuse "Recursive DNS server"
grep -q "A default route is present but there is no public prefix on lan" $T/telsid.log

# ra_default 1 announces the route anyway; slaac and on-link off.
write_dhcp "	option ra_default '1'" "	option ra_slaac '0'" "	option ra_offlink '1'" \
	"	option ra_lifetime '20000'" "	option ra_dns '0'" "	list ra_flags 'none'" \
	"	option ra_preference 'low'"
reload_telsid
OUT=$(solicit)
expect "Router lifetime           :         9000 (0x00002328) seconds"
expect "On-link                 :           No"
expect "Autonomous address conf.:           No"
expect "Stateful address conf.    :           No"
expect "Router preference         :          low"
refuse "Recursive DNS server"

# A deprecated prefix is announced with preferred time 0.
write_dhcp
ip -6 addr change 2001:db8:1::1/64 dev eth0 preferred_lft 0
reload_telsid
OUT=$(solicit)
expect "Pref. time              :            0 (0x00000000)"
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "route changes reach the next answer without a reload" {
	device <<'EOS'
start_network
write_dhcp
start_telsid || { show_logs; exit 1; }
OUT=$(solicit)
refuse "Route                    :"
expect "Router lifetime           :            0 (0x00000000) seconds"
# A reject route (on lo, which telsid does not serve) covering the LAN prefix
# is announced as a route information option; a default route gives a
# router lifetime.
ip -6 route add unreachable 2001:db8:1::/48
ip -6 route add default via fe80::99 dev eth0
OUT=$(solicit)
expect "Route                    : 2001:db8:1::/48"
expect "Router lifetime           :         1800 (0x00000708) seconds"
ip -6 route del unreachable 2001:db8:1::/48
ip -6 route del default via fe80::99 dev eth0
OUT=$(solicit)
refuse "Route                    :"
expect "Router lifetime           :            0 (0x00000000) seconds"
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "radvdump reads the periodic advertisement and its options" {
	device <<'EOS'
start_network
write_dhcp "	list dns '2001:db8::53'" "	list domain 'example.org'" \
	"	option ra_mtu '1500'" "	option ra_maxinterval '10'" \
	"	option ra_mininterval '3'"
sim-host lan timeout 14 /usr/sbin/radvdump -d 1 >$T/radvdump.out 2>&1 &
DUMP=$!
sleep 1
start_telsid || { show_logs; exit 1; }
wait "$DUMP" || true
OUT=$(cat $T/radvdump.out)
expect "interface eth0"
expect "AdvOtherConfigFlag on;"
expect "AdvManagedFlag off;"
expect "AdvLinkMTU 1500;"
expect "AdvIntervalOpt on;"
expect "AdvRDNSSLifetime 30;"
expect "prefix 2001:db8:1::/64"
expect "AdvOnLink on;"
expect "AdvAutonomous on;"
expect "RDNSS 2001:db8::53"
expect "DNSSL example.org"
expect "AdvSourceLLAddress on;"
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "relay: an upstream radvd's advertisement reaches the LAN with the router's own address" {
	device <<'EOS'
start_network "" "config interface 'wan'" "	option device 'eth1'" "	option proto 'static'" \
	"	list ip6addr '2001:db8:77::2/64'"
cat >"$TD/radvd.conf" <<'CONF'
interface eth0 {
	AdvSendAdvert on;
	MinRtrAdvInterval 30;
	MaxRtrAdvInterval 60;
	prefix 2001:db8:77::/64 { };
	RDNSS 2001:db8:77::53 { };
};
CONF
sim-host wan sysctl -qw net.ipv6.conf.all.forwarding=1
sim-host wan /usr/sbin/radvd -n -u root -C "$TD/radvd.conf" -p "$TD/radvd.pid" >$T/radvd.log 2>&1 &
{
	cat <<'CFGEOF'
config telsid 'telsid'
	option loglevel '7'

config dhcp 'wan'
	option interface 'wan'
	option master '1'
	option ra 'relay'

config dhcp 'lan'
	option interface 'lan'
	option ra 'relay'
	list dns '2001:db8:1::53'
CFGEOF
} >/etc/config/dhcp
telsid -l 7 >$T/telsid.log 2>&1 &
wait_for 20 grep -q 'Sending RS to wan' $T/telsid.log || { show_logs; cat $T/radvd.log; exit 1; }
OUT=$(solicit) || { echo "$OUT"; show_logs; cat $T/radvd.log; exit 1; }
expect "Prefix                   : 2001:db8:77::/64"
expect "Neighbor discovery proxy  :          Yes"
expect "Source link-layer address: $(cat /sys/class/net/eth0/address | tr a-f A-F)"
# The slave rewrites the DNS server with its own.
expect "Recursive DNS server     : 2001:db8:1::53"
grep -q 'Got a RA on wan' $T/telsid.log
grep -q 'Forward a RA on lan' $T/telsid.log
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "following varnid: restarted under telsid, then a new interface and a delegated prefix without a restart" {
	device <<'EOS'
mkdir -p /usr/lib/varnid/proto
cp "$BATS_DIR/data-handler.sh" /usr/lib/varnid/proto/testdata.sh
start_network "	option ip6assign '64'" "" "config interface 'wan6'" "	option device 'eth1'" \
	"	option proto 'testdata'"
write_dhcp "" "config dhcp 'late'" "	option interface 'late'" "	option ra 'server'"
start_telsid || { show_logs; exit 1; }
OUT=$(solicit)
refuse "2001:db8:99:"
pid=$(pidof varnid)
kill "$pid"
wait_for 10 sh -c "! kill -0 $pid"
: >$T/telsid.log
varnid -S -c "$CFG" -h $T/hotplug >>$T/varnid.log 2>&1 &
wait_for 20 vesk call network.interface dump
# An interface telsid can only learn of from the restarted varnid.
ip link add late0 type veth peer name late1
ip link set late1 up
printf '%s\n' "config interface 'late'" "	option device 'late0'" "	option proto 'static'" \
	"	list ip6addr '2001:db8:6::1/64'" >>"$CFG/network"
vesk call network reload
wait_for 20 grep -q 'Sending a RA on late' $T/telsid.log || { show_logs; exit 1; }
# The prefix arrives as the DHCPv6 state script hands it over.
vesk call network.interface notify_proto '{"action":0,"interface":"wan6","link-up":true,"ip6prefix":[{"address":"2001:db8:99::/48","preferred":3600,"valid":7200}]}'
wait_for 20 sh -c 'ip -6 addr show dev eth0 | grep -q 2001:db8:99:' || { show_logs; exit 1; }
wait_for 10 sh -c "sim-host lan /bin/rdisc6 -1 -r 1 -w 1000 eth0 | grep -q 2001:db8:99:" || { show_logs; exit 1; }
OUT=$(solicit)
expect "Prefix                   : 2001:db8:99:"
[ "$(pidof telsid)" = "$TELSID_PID" ]
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "booted device: telsid under the service manager, reloaded by a dhcp commit, following a respawned varnid" {
	echo ". '$BATS_TEST_DIRNAME/device-lib.sh'" >"$TD/boot.sh"
	cat >>"$TD/boot.sh" <<'EOS'
wait_for 30 pidof telsid || exit 1
wait_for 30 sh -c "ip -6 addr show dev br-lan scope link | grep -v tentative | grep -q fe80"
ra() { sim-host lan /bin/rdisc6 -1 -r 3 -w 1500 eth0; }
OUT=$(ra)
expect "Stateful address conf.    :          Yes"
expect "Autonomous address conf.:          Yes"
ula=$(dalk get network.globals.ula_prefix)
expect "Prefix                   : ${ula%%::/*}::/64"
# A committed change of the dhcp package reloads the daemon.
pid=$(pidof telsid)
dalk set dhcp.lan.ra_mtu=1400
dalk commit dhcp
reload_config
wait_for 20 sh -c "sim-host lan /bin/rdisc6 -1 -r 1 -w 1000 eth0 | grep -q 'MTU .*1400 bytes'" || { logread | tail -20; exit 1; }
[ "$(pidof telsid)" = "$pid" ]
# varnid respawned by the service manager is followed again.
vpid=$(pidof varnid)
kill "$vpid"
wait_for 30 sh -c "pidof varnid && [ \"\$(pidof varnid)\" != $vpid ]"
dalk set network.lan.ip6addr=2001:db8:7::1/64
dalk commit network
reload_config
wait_for 30 sh -c "sim-host lan /bin/rdisc6 -1 -r 1 -w 1000 eth0 | grep -q 2001:db8:7::/64" || { logread | tail -20; exit 1; }
[ "$(pidof telsid)" = "$pid" ]
echo ALL-OK
EOS
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" boot -- /bin/sh "$TD/boot.sh"
	echo "$output"
	[[ "$output" == *ALL-OK* ]]
}

@test "a solicitation with hop limit 64 never reaches the service; one with 255 is answered" {
	cat >"$TD/rs.py" <<'PY'
import sys
from scapy.all import Ether, IPv6, ICMPv6ND_RS, ICMPv6NDOptUnknown, sendp, get_if_hwaddr
mac = get_if_hwaddr("eth0")
ll = "fe80::" + ":".join(mac.split(":")[i] + mac.split(":")[i + 1] for i in (0, 2, 4))
base = Ether(src=mac, dst="33:33:00:00:00:02") / IPv6(src=ll, dst="ff02::2", hlim=int(sys.argv[1]))
rs = ICMPv6ND_RS()
if sys.argv[2] == "padded":
	rs = rs / ICMPv6NDOptUnknown(type=200, len=2, data=b"\0" * 14)
sendp(base / rs, iface="eth0", verbose=False)
PY
	device <<'EOS'
start_network
write_dhcp
start_telsid || { show_logs; exit 1; }
sleep 1
: >$T/telsid.log
sim-host lan /usr/bin/python3 "$TD/rs.py" 64 padded
sim-host lan /usr/bin/python3 "$TD/rs.py" 255 plain
wait_for 10 grep -q 'Received 8 Bytes from fe80::' $T/telsid.log || { show_logs; exit 1; }
wait_for 10 grep -q 'Sent .* bytes to fe80::' $T/telsid.log || { show_logs; exit 1; }
! grep -q 'Received 24 Bytes' $T/telsid.log
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "command line: help text, log level, refusal without root" {
	bin="$BUILD_DIR/services/telsid/telsid"
	run "$bin" -h
	[ "$status" -eq 0 ]
	[ "$output" = "$(printf '== %s Usage ==\n\n  -h, --help   Print this help\n  -l level     Specify log level 0..7 (default 4)' "$bin")" ]
	run "$bin" -l 9 -h
	[ "$status" -eq 0 ]
	[[ "$output" == "Log level set to 1"* ]]
	[[ "$output" == *"(default 1)"* ]]
	run setpriv --reuid=65534 --regid=65534 --clear-groups "$bin"
	[ "$status" -eq 2 ]
	[[ "$output" == *"Must be run as root!"* ]]
}
