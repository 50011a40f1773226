#!/usr/bin/env bats
# varnid in a device sandbox: a static LAN bridge with a client, a DHCP WAN
# against dnsmasq on the upstream host, reloads, dumps and notifications.

setup() {
	TD="$BUILD_DIR/net-tests/varnid-$BATS_TEST_NUMBER"
	rm -rf "$TD"
	mkdir -p "$TD"
}

# device <script>: runs the script in a fresh device with the helpers loaded.
device() {
	{
		echo "TD='$TD'"
		echo "SUBSCRIBE='$SUBSCRIBE'"
		echo "FIXTURES='$BATS_TEST_DIRNAME/fixtures'"
		echo "mkdir -p /tmp/varnid-test/config"
		echo ". '$BATS_TEST_DIRNAME/device-lib.sh'"
		cat
	} >"$TD/script.sh"
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh -e "$TD/script.sh"
	echo "$output"
}

@test "static lan on a bridge answers the LAN client; dump matches the fixture" {
	device <<'EOS'
{
	cat <<'CFGEOF'
config interface 'loopback'
	option device 'lo'
	option proto 'static'
	option ipaddr '127.0.0.1'
	option netmask '255.0.0.0'

config globals 'globals'
	option ula_prefix 'fd00:db8:1::/48'

CFGEOF
	cat "$FIXTURES/lan-bridge.network"
	# more options of lan, the last section
	cat <<'CFGEOF'
	option ip6assign '60'
	list dns '192.0.2.53'
	list dns_search 'lan.example'
CFGEOF
} >"$CFG/network"
start_network
wait_for 20 iface_up lan || { show_logs; exit 1; }
sim-host lan /usr/sbin/ip addr add 192.168.1.2/24 dev eth0
wait_for 20 sim-host lan ping -c1 -W1 192.168.1.1 || { show_logs; exit 1; }
/usr/sbin/ip -j link show eth0 | jsonfilter -e '@[0].master' | grep -qx br-lan
vesk call network.interface dump | jq -S 'del(.interface[].uptime)' >"$TD/dump.json"
jq -S . "$FIXTURES/static-dump.json" | diff - "$TD/dump.json"
grep -qx 'nameserver 192.0.2.53' /tmp/resolv.conf.d/resolv.conf.auto
grep -qx 'search lan.example' /tmp/resolv.conf.d/resolv.conf.auto
/usr/sbin/devstatus br-lan | jsonfilter -e '@.up' | grep -qx true
/usr/sbin/devstatus eth0 | jsonfilter -e '@.up' | grep -qx true
! /usr/sbin/devstatus nonexistent0
/usr/sbin/ifstatus lan | jsonfilter -e '@.l3_device' | grep -qx br-lan
! /usr/sbin/ifstatus nosuch 2>/dev/null
grep -q '^iface ACTION=ifup INTERFACE=lan DEVICE=br-lan ' "$HP_LOG"
# down: no l3_device, the bridge is gone, ifdown ran
/usr/sbin/ifdown lan
wait_for 10 sh -c '! vesk call network.interface.lan status | grep -q l3_device'
wait_for 10 sh -c '! /usr/sbin/ip link show br-lan'
grep -q '^iface ACTION=ifdown INTERFACE=lan DEVICE=br-lan ' "$HP_LOG"
/usr/sbin/ifup lan
wait_for 20 iface_up lan
echo OK
EOS
	[ "$status" -eq 0 ]
	[[ "$output" == *OK* ]]
}

@test "dhcp wan gets address, default route and DNS from dnsmasq; ifupdate on a changed lease; reload of lan leaves wan alone" {
	device <<'EOS'
{
	cat "$FIXTURES/lan-bridge.network"
	cat <<'CFGEOF'

config interface 'wan'
	option device 'eth1'
	option proto 'dhcp'
CFGEOF
} >"$CFG/network"
start_dhcp_server 198.51.100.1 198.51.100.53 1h
NOTIFY_LOG=/tmp/varnid-test/notify.log
start_network
wait_for 60 iface_up wan || { show_logs; cat "$TD/dnsmasq.log"; exit 1; }
/usr/sbin/ip -j addr show dev eth1 | jq -e '.[0].addr_info[] | select(.family=="inet") | .local | startswith("198.51.100.")'
/usr/sbin/ip -j route show default | jq -e '.[] | select(.gateway=="198.51.100.1" and .dev=="eth1")'

grep -qx 'nameserver 198.51.100.53' /tmp/resolv.conf.d/resolv.conf.auto
grep -qx 'search example.org' /tmp/resolv.conf.d/resolv.conf.auto
vesk call network.interface.wan status | jq -e '.data.leasetime == 3600 and .["dns-server"] == ["198.51.100.53"]'
grep -q '^iface ACTION=ifup INTERFACE=wan DEVICE=eth1 ' "$HP_LOG"
wait_for 10 grep -q '^interface.update .*"interface":"wan","up":true' /tmp/varnid-test/notify.log

# A new lease with another router and lease time: one ifupdate with routes and data.
stop_dhcp_server
start_dhcp_server 198.51.100.2 198.51.100.54 2h
vesk call network.interface.wan renew
wait_for 60 grep -q '^iface ACTION=ifupdate INTERFACE=wan DEVICE=eth1 A= R=1 P= D=1$' "$HP_LOG" || { show_logs; exit 1; }
/usr/sbin/ip -j route show default | jq -e '.[] | select(.gateway=="198.51.100.2")'
grep -qx 'nameserver 198.51.100.54' /tmp/resolv.conf.d/resolv.conf.auto
grep -c '^interface.update .*"interface":"wan"' /tmp/varnid-test/notify.log | grep -qx 2

# Reload with only lan changed: wan keeps its client and sees no event.
pid=$(cat /var/run/udhcpc-eth1.pid)
wan_events=$(grep -c 'INTERFACE=wan' "$HP_LOG")
sed -i 's/192.168.1.1/192.168.2.1/' "$CFG/network"
vesk call network reload
wait_for 20 sh -c "/usr/sbin/ip -j addr show dev br-lan | grep -q 192.168.2.1" || { show_logs; exit 1; }
wait_for 20 iface_up lan
[ "$(cat /var/run/udhcpc-eth1.pid)" = "$pid" ]
kill -0 "$pid"
[ "$(grep -c 'INTERFACE=wan' "$HP_LOG")" = "$wan_events" ]
grep -q '^iface ACTION=ifdown INTERFACE=lan' "$HP_LOG"
iface_up wan
echo OK
EOS
	[ "$status" -eq 0 ]
	[[ "$output" == *OK* ]]
}

@test "wireless: exact setup message, notify commands in the status, bridged interface, a failing handler and a dying process are retried" {
	device <<'EOS'
{
	cat "$FIXTURES/lan-bridge.network"
	cat <<'CFGEOF'

config interface 'wan'
	option device 'eth1'
	option proto 'static'
	option ipaddr '203.0.113.2'
	option netmask '255.255.255.0'
CFGEOF
} >"$CFG/network"
cat >"$CFG/wireless" <<'CFGEOF'
config wifi-device 'radio0'
	option type 'test'
	option channel '11'
	option txpower '20'
	option noscan '1'
	option undeclared 'x'

config wifi-iface 'ap0'
	option device 'radio0'
	option network 'lan'
	option mode 'ap'
	option ssid 'Vantrel'
	option key 'secret123'

config wifi-iface 'sta0'
	option device 'radio0'
	option network 'wan'
	option mode 'sta'
	option ssid 'Upstream'

config wifi-iface 'off0'
	option device 'radio0'
	option mode 'ap'
	option disabled '1'

config wifi-vlan 'v1'
	option iface 'ap0'
	option name 'guest'
	option vid '10'

config wifi-station 's1'
	option iface 'ap0'
	option mac '02:00:00:00:00:01'
	option key 'stakey'
	option vid '10'
CFGEOF
mkdir -p /usr/lib/varnid/wireless /tmp/wl
cp "$(dirname "$FIXTURES")/wireless-handler.sh" /usr/lib/varnid/wireless/test.sh
touch /tmp/wl/die-once
start_network
st() { vesk call network.wireless status '{"device":"radio0"}'; }
wait_for 30 sh -c "vesk call network.wireless status | jq -e '.radio0.up'" || { show_logs; exit 1; }
# the first run died without "up": it was run again
[ "$(cat /tmp/wl/count)" = 2 ]
jq -S . "$FIXTURES/wireless-setup.json" >"$TD/want.json"
jq -S . /tmp/wl/setup-1.json | diff "$TD/want.json" -
st | jq -e '.radio0.interfaces[0].ifname == "wtest0" and .radio0.interfaces[0].config.ssid == "Vantrel"'
st | jq -e '.radio0.interfaces | length == 2'
/usr/sbin/ip -j link show wtest0 | jq -e '.[0].master == "br-lan"'
# the data reported with set data reaches the next setup message
vesk call network.wireless reconf
wait_for 30 test -e /tmp/wl/setup-3.json
jq -e '.data.phy == "phy0" and .interfaces.ap0.data.ifname == "wtest0"' /tmp/wl/setup-3.json
wait_for 30 sh -c "vesk call network.wireless status | jq -e '.radio0.up'"
# a required process that dies brings a teardown and a new setup
touch /tmp/wl/with-process
vesk call network.wireless down
wait_for 30 sh -c "vesk call network.wireless status | jq -e '.radio0.up == false and .radio0.pending == false'"
vesk call network.wireless up
wait_for 30 test -e /tmp/wl/process
wait_for 30 sh -c "vesk call network.wireless status | jq -e '.radio0.up'"
n=$(cat /tmp/wl/count)
kill "$(cat /tmp/wl/process)"
wait_for 30 sh -c "[ \$(cat /tmp/wl/count) -gt $n ]" || { show_logs; exit 1; }
wait_for 30 sh -c "vesk call network.wireless status | jq -e '.radio0.up'"
grep -c teardown /tmp/wl/teardowns | grep -qx 3
! vesk call network.wireless status '{"device":"nosuch"}'
echo OK
EOS
	[ "$status" -eq 0 ]
	[[ "$output" == *OK* ]]
}

@test "a shell handler's update: data with zone and firewall entries, address arrays, ifupdate per change, nothing of it while down" {
	device <<'EOS'
cat >"$CFG/network" <<'CFGEOF'
config interface 'dmz'
	option device 'eth1'
	option proto 'testdata'
	option zone 'dmz'
CFGEOF
mkdir -p /usr/lib/varnid/proto
cp "$(dirname "$FIXTURES")/data-handler.sh" /usr/lib/varnid/proto/testdata.sh
NOTIFY_LOG=/tmp/varnid-test/notify.log
start_network
wait_for 20 iface_up dmz || { show_logs; exit 1; }
dmz() { vesk call network.interface dump | jq -c ".interface[] | select(.interface == \"dmz\") | $1"; }
[ "$(dmz '[.up, .proto, .device, .l3_device]')" = '[true,"testdata","eth1","eth1"]' ]
[ "$(dmz .data)" = '{"zone":"dmz","firewall":[{"type":"rule","proto":"udp","dest_port":5353}]}' ]
[ "$(dmz '.["ipv4-address"]')" = '[{"address":"192.0.2.1","mask":24}]' ]
[ "$(dmz '.["ipv6-address"]')" = '[{"address":"2001:db8:5::1","mask":64}]' ]
[ "$(dmz '[.["ipv6-prefix"], .["ipv6-prefix-assignment"]]')" = '[[],[]]' ]
/usr/sbin/ip -j addr show dev eth1 | jq -e '[.[0].addr_info[] | select(.local == "192.0.2.1" and .prefixlen == 24)] | length == 1'
grep -q '^iface ACTION=ifup INTERFACE=dmz DEVICE=eth1 ' "$HP_LOG"
wait_for 10 grep -q '^interface.update .*"interface":"dmz".*"data":{"zone":"dmz"' "$NOTIFY_LOG"

# the same addresses with other data: an update of the data only
send() {
	vesk call network.interface notify_proto "{\"action\":0,\"interface\":\"dmz\",\"link-up\":true,\"ipaddr\":[{\"ipaddr\":\"$1\",\"mask\":\"24\"}],\"ip6addr\":[{\"ipaddr\":\"2001:db8:5::1\",\"mask\":\"64\"}],\"data\":{\"zone\":\"$2\"}}"
}
send 192.0.2.1 lan
wait_for 10 grep -q '^iface ACTION=ifupdate INTERFACE=dmz DEVICE=eth1 A= R= P= D=1$' "$HP_LOG" || { show_logs; exit 1; }
[ "$(dmz .data)" = '{"zone":"lan"}' ]
wait_for 10 grep -q '^interface.update .*"interface":"dmz".*"data":{"zone":"lan"}' "$NOTIFY_LOG"
# another address with the same data: an update of the addresses only
send 192.0.2.7 lan
wait_for 10 grep -q '^iface ACTION=ifupdate INTERFACE=dmz DEVICE=eth1 A=1 R= P= D=$' "$HP_LOG" || { show_logs; exit 1; }
[ "$(dmz '.["ipv4-address"]')" = '[{"address":"192.0.2.7","mask":24}]' ]
[ "$(grep -c 'ACTION=ifupdate INTERFACE=dmz' "$HP_LOG")" = 2 ]

/usr/sbin/ifdown dmz
wait_for 10 sh -c "vesk call network.interface.dmz status | jq -e '.up == false'"
[ "$(dmz '[has("l3_device"), .data, .["ipv4-address"], .["ipv6-address"]]')" = '[false,{},[],[]]' ]
grep -q '^iface ACTION=ifdown INTERFACE=dmz DEVICE=eth1 ' "$HP_LOG"
echo OK
EOS
	[ "$status" -eq 0 ]
	[[ "$output" == *OK* ]]
}

@test "SIGHUP reloads the configuration; the bus daemon restarts: varnid connects again and its objects answer" {
	device <<'EOS'
cp "$FIXTURES/lan-bridge.network" "$CFG/network"
start_network
wait_for 20 iface_up lan || { show_logs; exit 1; }
sed -i 's/192.168.1.1/192.168.3.1/' "$CFG/network"
kill -HUP "$(pidof varnid)"
wait_for 20 sh -c "/usr/sbin/ip -j addr show dev br-lan | grep -q 192.168.3.1" || { show_logs; exit 1; }
kill "$(pidof veskd)"
wait_for 10 sh -c '! pidof veskd'
veskd >>/tmp/varnid-test/veskd.log 2>&1 &
wait_for 20 iface_up lan || { show_logs; exit 1; }
vesk call network.wireless status >/dev/null
wait_for 10 grep -q 'Reconnected to the bus' /tmp/varnid-test/varnid.log
kill -0 "$(pidof varnid)"
echo OK
EOS
	[ "$status" -eq 0 ]
	[[ "$output" == *OK* ]]
}
