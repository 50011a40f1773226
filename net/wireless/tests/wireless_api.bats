#!/usr/bin/env bats
# /lib/varnid/varnid-wireless.sh under busybox sh in a device, with a bus
# command that records the notifications.

load helper

setup() {
	common_setup
}

teardown() {
	common_teardown
}

@test "encryption parse: every rule of the table, values reset for each interface" {
	# encryption|hwmode|wpa|cipher|auth_type|open|shared|osen; "-" leaves
	# the option out
	cat > "$T/table" <<'X'
-|g|0||none|1|0|0
none|g|0||none|1|0|0
none|ad|0||none|1|0|0
psk|g|1|CCMP|psk|1|0|0
psk+tkip|g|1|TKIP|psk|1|0|0
psk+aes|ad|1|CCMP|psk|1|0|0
psk-mixed|g|3|CCMP|psk|1|0|0
psk-mixed+tkip+ccmp|g|3|CCMP TKIP|psk|1|0|0
psk2|g|2|CCMP|psk|1|0|0
psk2|ad|2|GCMP|psk|1|0|0
psk2+tkip+aes|g|2|CCMP TKIP|psk|1|0|0
psk2+ccmp+tkip|g|2|CCMP TKIP|psk|1|0|0
psk2+aes+tkip|g|2|CCMP TKIP|psk|1|0|0
psk2+tkip+ccmp|g|2|CCMP TKIP|psk|1|0|0
psk2+tkip|g|2|TKIP|psk|1|0|0
psk2+ccmp|g|2|CCMP|psk|1|0|0
psk2+gcmp|g|2|GCMP|psk|1|0|0
psk3|g|2|CCMP|sae|1|0|0
psk3-mixed|g|2|CCMP|psk-sae|1|0|0
sae|g|2|CCMP|sae|1|0|0
sae-mixed+ccmp|g|2|CCMP|psk-sae|1|0|0
owe|g|2|CCMP|owe|1|0|0
wpa|g|1|CCMP|eap|1|0|0
wpa-mixed|g|3|CCMP|eap|1|0|0
wpa2|g|2|CCMP|eap|1|0|0
wpa2+tkip|g|2|TKIP|eap|1|0|0
wpa3|g|2|CCMP|eap192|1|0|0
wpa3-mixed|g|2|CCMP|eap-eap192|1|0|0
wpa2+osen|g|2|CCMP|eap|1|0|1
osen|g|0||none|1|0|1
8021x|g|0||eap|1|0|0
wep|g|0||wep|1|0|0
wep+open|g|0||wep|1|0|0
wep+shared|g|0||wep|0|1|0
wep+mixed|g|0||wep|1|1|0
X
	run dev_sh '
. /lib/varnid/varnid-wireless.sh
while IFS="|" read -r enc hwmode x_wpa x_cipher x_auth x_open x_shared x_osen; do
	json_init
	[ "$enc" = - ] || json_add_string encryption "$enc"
	wireless_vif_parse_encryption
	got="$wpa|$wpa_cipher|$wpa_pairwise|$auth_type|$auth_mode_open|$auth_mode_shared|$auth_osen"
	want="$x_wpa|$x_cipher|$x_cipher|$x_auth|$x_open|$x_shared|$x_osen"
	[ "$got" = "$want" ] || echo "$enc/$hwmode: got $got want $want"
done < "$T/table"
echo done'
	[ "$status" -eq 0 ]
	[ "$output" = done ]
}

@test "prepare_key_wep: hexadecimal keys of 10 and 26 digits kept, others encoded byte by byte" {
	run dev_sh '
. /lib/varnid/varnid-wireless.sh
t() { got=$(prepare_key_wep "$1"); [ "$got" = "$2" ] || echo "[$1]: got [$got] want [$2]"; }
t 0123456789 0123456789
t ABCDEF0123 ABCDEF0123
t 0123456789abcdef0123456789 0123456789abcdef0123456789
t 012345678g 30313233343536373867
t 012345678 303132333435363738
t s:0123456789 30313233343536373839
t abcde 6162636465
t s:abcde 6162636465
t "s:a b'"'"'\$" 6120622724
t "s:s:x" 733a78
t "" ""
echo done'
	[ "$status" -eq 0 ]
	[ "$output" = done ]
}

@test "channel preparation: automatic channel, hardware mode and band, htmode cleared" {
	# channel|hwmode|band -> auto_channel channel hwmode band
	cat > "$T/table" <<'X'
||:1 0 g 2g
auto|11a|:1 0 a 5g
0|11g|:1 0 g 2g
36||:0 36 a 5g
11|11n|:0 11 g 2g
36|11n|:0 36 a 5g
1|11ng|:0 1 g 2g
36|11ac|:0 36 a 5g
6|b|:0 6 b 2g
6|11b|:0 6 b 2g
2|ad|:0 2 ad 60g
36|g|5g:0 36 a 5g
149|a|2g:0 149 g 2g
1||6g:0 1 a 6g
2|11ad|60g:0 2 a 60g
X
	run dev_sh '
. /lib/varnid/varnid-wireless.sh
drv_t_setup() {
	json_select config
	json_get_vars channel:- hwmode:- band:-
	echo "$1 $auto_channel $channel $hwmode $band [$htmode] $_w_device"
}
while IFS="|:" read -r c h b want; do
	msg="{\"config\":{\"channel\":\"$c\",\"hwmode\":\"$h\",\"band\":\"$b\",\"htmode\":\"HT20\"},\"interfaces\":{}}"
	htmode=HT40
	got=$( init_wireless_driver t setup radio1 "$msg"; add_driver t )
	[ "$got" = "radio1 $want [] radio1" ] || echo "$c/$h/$b: got $got want $want"
done < "$T/table"
echo done'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = done ]
	[ -z "$(calls)" ]
}

@test "a channel that does not begin with a digit fails the setup without calling the handler" {
	run dev_sh '
. /lib/varnid/varnid-wireless.sh
drv_t_setup() { echo "setup called"; }
init_wireless_driver t setup radio0 "{\"config\":{\"channel\":\"x1\"},\"interfaces\":{}}"
add_driver t
echo "status $?"'
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "Device setup failed: INVALID_CHANNEL" ]
	[ "${lines[1]}" = "status 1" ]
	[ "$(calls)" = 'call network.wireless notify { "command": 4, "device": "radio0", "data": { "retry": 0 } }' ]
}

@test "dump: cleanup hook first, then the common option lists followed by the handler's" {
	run dev_sh '
. /lib/varnid/varnid-wireless.sh
init_wireless_driver "" dump
drv_t_cleanup() { : > "$T/cleaned"; }
drv_t_init_device_config() { config_add_string path phy; config_add_int txpower; config_add_boolean ldpc; config_add_array channels; }
drv_t_init_iface_config() { config_add_string macaddr:macaddr; config_add_boolean wds; }
drv_t_init_station_config() { config_add_int retries; }
add_driver t'
	[ "$status" -eq 0 ]
	[ -e "$T/cleaned" ]
	want='{"name":"t","device":[["channel",3],["hwmode",3],["band",3],["htmode",3],["noscan",3],["path",3],["phy",3],["txpower",5],["ldpc",7],["channels",1]],"iface":[["mode",3],["ssid",3],["encryption",3],["key:wpakey",3],["macaddr:macaddr",3],["wds",7]],"vlan":[["name",3],["vid",3],["iface",3]],"station":[["mac",3],["key",3],["vid",3],["iface",3],["retries",5]]}'
	[ "$(printf '%s' "$output" | jq -c .)" = "$want" ]
}

@test "setup runs only the handler named in add_driver, with the radio as its argument" {
	run dev_sh '
. /lib/varnid/varnid-wireless.sh
init_wireless_driver mac80211 teardown radio0 "{\"config\":{\"channel\":\"1\"},\"interfaces\":{},\"data\":{\"phy\":\"phy0\"}}"
drv_mac80211_teardown() { json_select data; json_get_var phy phy; echo "teardown $1 $phy"; }
add_driver mac80211'
	[ "$status" -eq 0 ]
	[ "$output" = "teardown radio0 phy0" ]
}

@test "notifications: each function sends its command, device, interface or vlan and data" {
	run dev_sh '
. /lib/varnid/varnid-wireless.sh
init_wireless_driver t setup radio0 "{\"config\":{\"channel\":\"1\"},\"interfaces\":{\"ap0\":{\"config\":{\"mode\":\"ap\"}}}}"
drv_t_setup() {
	json_select config
	wireless_set_data phy=phy0 "odd=a b=c"
	json_get_var c channel
	echo "still selected: $c"
	wireless_add_vif ap0 wlan0
	wireless_add_vlan guest wlan0-guest
	wireless_set_retry 3
	wireless_process_kill_all
	wireless_process_kill_all 15
	ln -s /usr/bin/lua5.1 "$T/lua-link"
	/usr/bin/lua5.1 -e "require(\"socket\").sleep(60)" &
	pid=$!
	wireless_add_process "$pid" "$T/lua-link" 1 1
	wireless_add_process "$pid" /usr/bin/lua5.1
	kill "$pid"
	wireless_set_up
}
add_driver t'
	[ "$status" -eq 0 ]
	[ "$output" = "still selected: 1" ]
	run calls
	[ "${#lines[@]}" -eq 9 ]
	for l in "${lines[@]}"; do
		[ "${l%% \{*}" = "call network.wireless notify" ]
	done
	j() { printf '%s' "${lines[$1]#call network.wireless notify }" | jq -c .; }
	[ "$(j 0)" = '{"command":1,"device":"radio0","data":{"phy":"phy0","odd":"a b=c"}}' ]
	[ "$(j 1)" = '{"command":1,"device":"radio0","interface":"ap0","data":{"ifname":"wlan0"}}' ]
	[ "$(j 2)" = '{"command":1,"device":"radio0","vlan":"guest","data":{"ifname":"wlan0-guest"}}' ]
	[ "$(j 3)" = '{"command":4,"device":"radio0","data":{"retry":3}}' ]
	[ "$(j 4)" = '{"command":3,"device":"radio0","data":{}}' ]
	[ "$(j 5)" = '{"command":3,"device":"radio0","data":{"signal":15}}' ]
	[ "$(j 6 | jq -c 'del(.data.pid)')" = '{"command":2,"device":"radio0","data":{"exe":"/usr/bin/lua5.1","required":true,"keep":true}}' ]
	[ "$(j 6 | jq '.data.pid | type')" = '"number"' ]
	[ "$(j 7 | jq -c 'del(.data.pid)')" = '{"command":2,"device":"radio0","data":{"exe":"/usr/bin/lua5.1"}}' ]
	[ "$(j 8)" = '{"command":0,"device":"radio0","data":{}}' ]
}

@test "wireless_add_process warns when the executable is not the process's" {
	run dev_sh '
. /lib/varnid/varnid-wireless.sh
export _w_device=radio0
/usr/bin/lua5.1 -e "require(\"socket\").sleep(60)" &
pid=$!
out=$(wireless_add_process "$pid" /usr/bin/jq 1)
kill "$pid"
[ "$out" = "WARNING (wireless_add_process): executable path /usr/bin/jq does not match process $pid path (/usr/bin/lua5.1)" ] && echo ok'
	[ "$status" -eq 0 ]
	[ "$output" = ok ]
	[ "$(calls | sed 's/"pid": [0-9]*/"pid": P/')" = 'call network.wireless notify { "command": 2, "device": "radio0", "data": { "pid": P, "exe": "/usr/bin/jq", "required": true } }' ]
}

@test "for_each_interface: modes, bridge values, the isolate rule, VLANs and stations" {
	cat > "$T/setup.json" <<'X'
{"config":{"channel":"6"},"interfaces":{
 "ap1":{"config":{"mode":"ap","ssid":"one"},"bridge":"br-lan","bridge-ifname":"br-lan",
   "vlans":{"v1":{"config":{"name":"guest","vid":"100","iface":"ap1"}},"v2":{"config":{"name":"iot","vid":"200","iface":"ap1"}}},
   "stas":{"s1":{"config":{"mac":"00:11:22:33:44:55","key":"secret","vid":"100","iface":"ap1"}}}},
 "ap2":{"config":{"mode":"ap","proxy_arp":0},"bridge":"br-lan","bridge-ifname":"br-lan","multicast_to_unicast":0},
 "ap3":{"config":{"mode":"ap","proxy_arp":1},"bridge":"br-guest","bridge-ifname":"br-guest","multicast_to_unicast":0},
 "ap4":{"config":{"mode":"ap","isolate":2},"bridge":"br-lan","bridge-ifname":"br-lan"},
 "sta1":{"config":{"mode":"sta"}},
 "mesh1":{"config":{"mode":"mesh","isolate":0},"bridge":"br-lan","bridge-ifname":"br-lan","multicast_to_unicast":1}
}}
X
	run dev_sh '
. /lib/varnid/varnid-wireless.sh
show() {
	local mode isolate
	json_get_vars mode isolate:-
	echo "$* $mode $isolate [$network_bridge] [$network_ifname]"
	for_each_vlan vlan_cb "$1"
	for_each_station sta_cb "$1"
	json_get_var mode mode
	[ "$mode" = "$(json_get_var m mode; echo "$m")" ] || echo "selection lost"
}
vlan_cb() { local name vid; json_get_vars name vid; echo "  vlan $* $name $vid"; }
sta_cb() { local mac; json_get_vars mac; echo "  sta $* $mac"; }
fail_cb() { wireless_setup_vif_failed IFUP_ERROR; }
drv_t_setup() {
	for_each_interface "" show all
	for_each_interface "sta mesh" show some
	for_each_interface ap fail_cb
	json_get_keys k; echo "top $k"
}
init_wireless_driver t setup radio0 "$(cat "$T/setup.json")"
add_driver t'
	[ "$status" -eq 0 ]
	expected='ap1 all ap 1 [br-lan] [br-lan]
  vlan ap1 v1 guest 100
  vlan ap1 v2 iot 200
  sta ap1 s1 00:11:22:33:44:55
ap2 all ap - [br-lan] [br-lan]
ap3 all ap 1 [br-guest] [br-guest]
ap4 all ap 2 [br-lan] [br-lan]
sta1 all sta - [] []
mesh1 all mesh 1 [br-lan] [br-lan]
sta1 some sta - [] []
mesh1 some mesh 1 [br-lan] [br-lan]
Interface ap1 setup failed: IFUP_ERROR
Interface ap2 setup failed: IFUP_ERROR
Interface ap3 setup failed: IFUP_ERROR
Interface ap4 setup failed: IFUP_ERROR
top config interfaces'
	[ "$output" = "$expected" ]
	[ -z "$(calls)" ]
}

@test "append, set_default and N from the shared helpers" {
	for lib in varnid-wireless utils; do
		run dev_sh "
. /usr/share/libsarn/brej.sh
. /lib/varnid/$lib.sh
a=; append a x; append a ''; append a y; append a z ,
b=; append b '' ; append b 'q r'
echo \"[\$a] [\$b]\"
c=; set_default c one; set_default c two; d=' '; set_default d three
echo \"[\$c] [\$d]\"
printf '%s' \"\$N\" | od -A n -t x1
json_init; json_add_array l; config_add_string s1 s2; config_add_int i; config_add_boolean b; config_add_array a; json_close_array
json_dump"
		[ "$status" -eq 0 ]
		[ "${lines[0]}" = "[x y,z] [q r]" ]
		[ "${lines[1]}" = "[one] [ ]" ]
		[ "${lines[2]}" = " 0a" ]
		[ "$(printf '%s' "${lines[3]}" | jq -c .)" = '{"l":[["s1",3],["s2",3],["i",5],["b",7],["a",1]]}' ]
	done
}

@test "a handler file run as varnid runs it: dump, then setup and teardown of one radio" {
	cat > "$T/demo.sh" <<'H'
#!/bin/sh
. /lib/varnid/varnid-wireless.sh
init_wireless_driver "$@"
drv_demo_init_device_config() { config_add_int txpower; }
drv_demo_init_iface_config() { config_add_boolean wds; }
drv_demo_setup() {
	json_select config
	json_get_var txpower txpower
	echo "setup $1 $txpower $channel $band"
	wireless_set_data phy=phy0
	for_each_interface ap up_ap
	json_get_var txpower txpower
	echo "still $txpower"
	wireless_set_up
}
up_ap() { wireless_add_vif "$1" "wlan-$1"; }
drv_demo_teardown() { echo "teardown $1"; }
add_driver demo
H
	run dev_sh '
mkdir -p /lib/varnid/wireless
cp "$T/demo.sh" /lib/varnid/wireless/demo.sh
chmod 0755 /lib/varnid/wireless/demo.sh
h=/lib/varnid/wireless/demo.sh
$h "" dump > "$T/dump"
$h demo setup radio0 "{\"config\":{\"channel\":\"auto\",\"txpower\":20},\"interfaces\":{\"w0\":{\"config\":{\"mode\":\"ap\"}},\"w1\":{\"config\":{\"mode\":\"sta\"}}}}"
$h demo teardown radio0 "{\"config\":{},\"interfaces\":{}}"'
	[ "$status" -eq 0 ]
	[ "$output" = "setup radio0 20 0 2g
still 20
teardown radio0" ]
	[ "$(jq -c '[.name, .device[-1], .iface[-1]]' "$T/dump")" = '["demo",["txpower",5],["wds",7]]' ]
	run calls
	[ "${#lines[@]}" -eq 3 ]
	[ "$(printf '%s' "${lines[1]#call network.wireless notify }" | jq -c .)" = '{"command":1,"device":"radio0","interface":"w0","data":{"ifname":"wlan-w0"}}' ]
}
