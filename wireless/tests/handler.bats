#!/usr/bin/env bats
# The mac80211 handler run as varnid runs it, in a fresh device on the
# simulated radios: the option lists of dump, setup and teardown of a
# radio with the recorded iw argument lists and bus calls, the bring-up
# of every interface mode and the generated addresses.

load helper

setup() {
	common_setup
	cp "$TESTS/handler/answering-vesk" "$T/bin/vesk"
	cp "$TESTS/handler/recording-iw" "$T/bin/iw"
	H=/lib/varnid/wireless/mac80211.sh
}

teardown() {
	common_teardown
}

# hdev <script>: the script in a device whose wireless package exists
hdev() {
	printf 'mkdir -p /var/state; touch /etc/config/wireless\nH=%s\n%s\n' "$H" "$1" > "$T/run.sh"
	dev /bin/sh "$T/run.sh"
}

# the bus calls without the notifications, and the notifications alone
calls_plain() { grep -v 'network.wireless notify' "$T/calls" || true; }
notifies() { grep 'network.wireless notify' "$T/calls" | sed 's/^call network.wireless notify //'; }

@test "dump declares the handler's own radio and interface options after the generator's, in order" {
	run dev sh -c "$H '' dump"
	[ "$status" -eq 0 ]
	dev_tail=$(printf '%s' "$output" | jq -c '.device | .[(map(.[0]) | index("path")):]')
	[ "$dev_tail" = '[["path",3],["phy",3],["macaddr:macaddr",3],["tx_burst",3],["distance",3],["beacon_int",5],["chanbw",5],["frag",5],["rts",5],["rxantenna",5],["txantenna",5],["antenna_gain",5],["txpower",5],["noscan",7],["ht_coex",7],["acs_exclude_dfs",7],["ht_capab",1],["channels",1],["scan_list",1],["rxldpc",7],["short_gi_80",7],["short_gi_160",7],["tx_stbc_2by1",7],["su_beamformer",7],["su_beamformee",7],["mu_beamformer",7],["mu_beamformee",7],["he_su_beamformer",7],["he_su_beamformee",7],["he_mu_beamformer",7],["vht_txop_ps",7],["htc_vht",7],["rx_antenna_pattern",7],["tx_antenna_pattern",7],["he_spr_sr_control",7],["he_twt_required",7],["beamformer_antennas",5],["beamformee_antennas",5],["vht_max_a_mpdu_len_exp",5],["vht_max_mpdu",5],["vht_link_adapt",5],["vht160",5],["rx_stbc",5],["tx_stbc",5],["he_bss_color",5],["he_spr_non_srg_obss_pd_max_offset",5],["ldpc",7],["greenfield",7],["short_gi_20",7],["short_gi_40",7],["max_amsdu",7],["dsss_cck_40",7]]' ]
	# the common list first, then the generator's radio options
	[ "$(printf '%s' "$output" | jq -c '.device[:6]')" = '[["channel",3],["hwmode",3],["band",3],["htmode",3],["noscan",3],["basic_rate",1]]' ]
	if_tail=$(printf '%s' "$output" | jq -c '.iface | .[(map(.[0]) | rindex("macaddr:macaddr")):]')
	[ "$if_tail" = '[["macaddr:macaddr",3],["ifname",3],["wds",7],["powersave",7],["enable",7],["wds_bridge",3],["maxassoc",5],["max_listen_int",5],["dtim_period",5],["start_disabled",5],["mesh_id",3],["mesh_retry_timeout",5],["mesh_confirm_timeout",5],["mesh_holding_timeout",5],["mesh_max_peer_links",5],["mesh_max_retries",5],["mesh_ttl",5],["mesh_element_ttl",5],["mesh_hwmp_max_preq_retries",5],["mesh_path_refresh_time",5],["mesh_min_discovery_timeout",5],["mesh_hwmp_active_path_timeout",5],["mesh_hwmp_preq_min_interval",5],["mesh_hwmp_net_diameter_traversal_time",5],["mesh_hwmp_rootmode",5],["mesh_hwmp_rann_interval",5],["mesh_gate_announcements",5],["mesh_sync_offset_max_neighor",5],["mesh_rssi_threshold",5],["mesh_hwmp_active_path_to_root_timeout",5],["mesh_hwmp_root_interval",5],["mesh_hwmp_confirmation_interval",5],["mesh_awake_window",5],["mesh_plink_timeout",5],["mesh_auto_open_plinks",7],["mesh_fwding",7],["mesh_power_mode",3]]' ]
	[ "$(printf '%s' "$output" | jq -c '[.name, .vlan, .station, .iface[:5]]')" = '["mac80211",[["name",3],["vid",3],["iface",3]],[["mac",3],["key",3],["vid",3],["iface",3]],[["mode",3],["ssid",3],["encryption",3],["key:wpakey",3],["bssid:macaddr",3]]]' ]
}

@test "a radio with two access points and a station: setup, unchanged setup, reload, teardown" {
	cp "$TESTS/handler/ap-sta.json" "$T/r.json"
	sed 's/guest-passphrase/other-passphrase/' "$T/r.json" > "$T/r2.json"
	run hdev '
		$H mac80211 setup radio0 "$(cat $T/r.json)" 2>&1 | grep -v ^WARNING; echo "rc=$?"
		mv $T/iw $T/iw.1; mv $T/calls $T/calls.1
		ip -br link | awk "/^wlan/ { print \$1, \$3 }"
		dalk -P /var/state show wireless
		printf "hostapd\nhostapd.wlan0-1\nwpa_supplicant\nwpa_supplicant.wlan0\n" > $T/objects
		$H mac80211 setup radio0 "$(cat $T/r.json)"
		mv $T/iw $T/iw.2; mv $T/calls $T/calls.2
		$H mac80211 setup radio0 "$(cat $T/r2.json)"
		mv $T/iw $T/iw.3; mv $T/calls $T/calls.3
		$H mac80211 teardown radio0 "{\"config\":{},\"data\":{\"phy\":\"phy0\"}}"
		echo "teardown=$?"
		iw dev | grep Interface
		dalk -P /var/state show wireless
		echo "after teardown"
		$H mac80211 teardown radio0 "{\"config\":{}}"; echo "rc=$?"'
	# first setup: the station first (wlan0), then the access points
	[ "$(cat "$T/iw.1")" = "phy0 info
reg get
reg set DE
phy phy0 set antenna 0xffffffff 0xffffffff
phy phy0 set antenna_gain 0
phy phy0 set distance 0
phy phy0 set txpower fixed 2000
phy phy0 info
phy phy0 interface add wlan0 type managed
wlan0 set 4addr off
wlan0 set power_save off
phy phy0 interface add wlan0-1 type __ap" ]
	[ "$(grep -v notify "$T/calls.1")" = '-S list
wait_for hostapd
call hostapd config_add {"iface":"wlan0-1","config":"/var/run/hostapd-phy0.conf"}
wait_for wpa_supplicant
call wpa_supplicant config_add { "driver": "nl80211", "ctrl": "/var/run/wpa_supplicant", "iface": "wlan0", "config": "/var/run/wpa_supplicant-wlan0.conf", "hostapd_ctrl": "/var/run/hostapd/wlan0-1" }' ]
	# (the daemons' paths resolve to the device's stand-ins)
	[ "$(grep notify "$T/calls.1" | sed 's/^call network.wireless notify //; s|"exe": "[^"]*/|"exe": "|; s|"exe": "wpad-standin"|"exe": "/usr/sbin/hostapd"|')" = '{ "command": 1, "device": "radio0", "data": { "phy": "phy0" } }
{ "command": 1, "device": "radio0", "vlan": "v1", "data": { "ifname": "wlan0-2-iot" } }
{ "command": 2, "device": "radio0", "data": { "pid": 1, "exe": "/usr/sbin/hostapd", "required": true, "keep": true } }
{ "command": 1, "device": "radio0", "interface": "ap0", "data": { "ifname": "wlan0-1" } }
{ "command": 1, "device": "radio0", "interface": "ap1", "data": { "ifname": "wlan0-2" } }
{ "command": 2, "device": "radio0", "data": { "pid": 1, "exe": "/usr/sbin/hostapd", "required": true, "keep": true } }
{ "command": 1, "device": "radio0", "interface": "sta0", "data": { "ifname": "wlan0" } }
{ "command": 0, "device": "radio0", "data": { } }' ]
	# the generated addresses: the phy's own first, then 02:...
	[[ "$output" == *"wlan0 00:03:7f:12:34:56"* ]]
	[[ "$output" == *"wireless._phy0.aplist='wlan0-1 wlan0-2 '"* ]]
	[[ "$output" == *"wireless._phy0.md5='"*"  /var/run/hostapd-phy0.conf'"* ]]
	[[ "$output" == *"wireless._phy0.splist='wlan0 '"* ]]
	# unchanged: no daemon call, no interface made anew, no reg set
	[ "$(grep -v notify "$T/calls.2")" = "-S list" ]
	[ "$(grep -c 'interface add' "$T/iw.2")" = 4 ]
	[ "$(grep -c 'info$' "$T/iw.2")" = 4 ]
	if grep -q 'del$\|reg set' "$T/iw.2"; then false; fi
	# one access point changed: hostapd re-reads its file
	[ "$(grep -v notify "$T/calls.3")" = "-S list
call hostapd.wlan0-1 reload" ]
	# teardown: the primary access point and the station leave their daemons
	[[ "$output" == *"teardown=0"* ]]
	[ "$(grep -v notify "$T/calls" | head -2)" = 'call hostapd config_remove {"iface":"wlan0-1"}
call wpa_supplicant config_remove {"iface":"wlan0"}' ]
	# nothing left: no interface, no state section
	[[ "$output" == *"teardown=0
after teardown"* ]]
	[[ "$output" == *"Bug: PHY is undefined for device 'radio0'
rc=1" ]]
}

@test "bring-up of every mode: the iw argument lists, direct joins and supplicant hand-overs" {
	cp "$TESTS/handler/modes.json" "$T/r.json"
	run hdev '
		$H mac80211 setup radio0 "$(cat $T/r.json)" 2>&1 | grep -v ^WARNING
		iw dev | awk "/Interface/ { i = \$2 } \$1 == \"addr\" { print i, \$2 }"
		dalk -P /var/state show wireless | grep list'
	[ "$status" -eq 0 ]
	[ "$(cat "$T/iw")" = "phy0 info
phy phy0 set antenna 3 0xffffffff
phy phy0 set antenna_gain 2
phy phy0 set distance 300
phy phy0 set txpower auto
phy phy0 set frag 2346
phy phy0 set rts 500
phy phy0 interface add mesh0 type mp
dev mesh0 set channel 11 HT20
phy phy0 interface add adhoc0 type adhoc
phy phy0 interface add mon0 type monitor
dev mon0 set channel 11 HT20
phy phy0 interface add wds0 type managed 4addr on
wds0 set 4addr on
wds0 set power_save on
phy phy0 interface add off0 type managed
off0 set 4addr off
off0 set power_save off
phy phy0 interface add mesh1 type mp
dev mesh1 set channel 11 HT20
dev mesh0 mesh join backbone freq 2462 HT20 mcast-rate 11 beacon-interval 200
dev mesh0 set mesh_param mesh_ttl 5
dev mesh0 set mesh_param mesh_sync_offset_max_neighor 40
dev mesh0 set mesh_param mesh_fwding 1
dev mesh0 set mesh_param mesh_power_mode active
dev adhoc0 set type ibss
dev adhoc0 ibss join field 2462 HT20 fixed-freq 02:00:5e:00:53:01 beacon-interval 200 basic-rates 1,5.5 keys 0:6162636465 d:2:0123456789
dev off0 del
dev" ]
	# the bridged station with wds goes to wpa_supplicant with its bridge,
	# the disabled one leaves it and is still announced; mesh with SAE too
	[ "$(grep -v notify "$T/calls")" = '-S list
wait_for wpa_supplicant
call wpa_supplicant config_add { "driver": "nl80211", "ctrl": "/var/run/wpa_supplicant", "iface": "wds0", "config": "/var/run/wpa_supplicant-wds0.conf", "bridge": "br-lan" }
call wpa_supplicant config_remove {"iface":"off0"}
wait_for wpa_supplicant
call wpa_supplicant config_add { "driver": "nl80211", "ctrl": "/var/run/wpa_supplicant", "iface": "mesh1", "config": "/var/run/wpa_supplicant-mesh1.conf" }' ]
	[ "$(notifies | jq -r 'select(.command == 1 and .interface) | .interface + " " + .data.ifname' | tr '\n' ' ')" = "mesh0 mesh0 ibss0 adhoc0 mon0 mon0 wds0 wds0 off0 off0 msae mesh1 " ]
	# each interface with its generated address (id 4 went to the disabled station)
	[[ "$output" == *"mesh0 00:03:7f:12:34:56
adhoc0 02:03:7f:12:34:56
mon0 06:03:7f:12:34:56
wds0 0a:03:7f:12:34:56
mesh1 12:03:7f:12:34:56"* ]]
	[[ "$output" == *"wireless._phy0.splist='wds0 mesh1 '
wireless._phy0.umlist='mesh0 adhoc0 '"* ]]
}

@test "generated addresses follow the phy's mask and address list" {
	run hdev '
		set -- "" none
		. $H > /dev/null
		p=/sys/class/ieee80211/phy0
		gen() { for macidx in 0 1 2 3 4; do mac80211_generate_mac phy0; done | tr "\n" " "; echo; }
		echo 00:11:22:33:44:55 > $p/macaddress
		echo ff:ff:ff:ff:ff:ff > $p/address_mask; gen
		echo 00:00:00:00:00:0f > $p/address_mask; gen
		echo 00:00:00:00:00:ff > $p/address_mask; echo 00:11:22:33:44:fe > $p/macaddress; gen
		echo 00:00:00:00:00:00 > $p/address_mask; echo 00:11:22:33:44:55 > $p/macaddress
		printf "00:11:22:33:44:55\n00:11:22:33:44:99\n" > $p/addresses; gen
		echo ff:ff:ff:ff:ff:ff > $p/address_mask; echo 02:11:22:33:44:55 > $p/macaddress; gen'
	[ "$output" = "00:11:22:33:44:55 02:11:22:33:44:55 06:11:22:33:44:55 0a:11:22:33:44:55 0e:11:22:33:44:55 
00:11:22:33:44:55 00:11:22:33:44:54 00:11:22:33:44:57 00:11:22:33:44:56 00:11:22:33:44:51 
00:11:22:33:44:fe 00:11:22:33:44:ff 00:11:22:33:45:00 00:11:22:33:45:01 00:11:22:33:45:02 
00:11:22:33:44:55 00:11:22:33:44:99 06:11:22:33:44:55 0a:11:22:33:44:55 0e:11:22:33:44:55 
02:11:22:33:44:55 06:11:22:33:44:55 0a:11:22:33:44:55 0e:11:22:33:44:55 12:11:22:33:44:55 " ]
}

@test "failures: no phy, hostapd refusing the radio, a failed reload handing the file over again" {
	cp "$TESTS/handler/ap-sta.json" "$T/r.json"
	sed 's/guest-passphrase/other-passphrase/' "$T/r.json" > "$T/r2.json"
	sed 's|"path":"platform/ahb/18100000.wmac"|"path":"platform/none"|' "$T/r.json" > "$T/nophy.json"
	run hdev '
		$H mac80211 setup radio0 "$(cat $T/nophy.json)"; echo "rc=$?"
		touch $T/fail-hostapd
		$H mac80211 setup radio0 "$(cat $T/r.json)"; echo "rc=$?"
		dalk -P /var/state show wireless
		rm $T/fail-hostapd
		$H mac80211 setup radio0 "$(cat $T/r.json)" > /dev/null 2>&1
		printf "hostapd\nhostapd.wlan0-1\nwpa_supplicant\nwpa_supplicant.wlan0\n" > $T/objects
		touch $T/fail-reload; : > $T/calls
		$H mac80211 setup radio0 "$(cat $T/r2.json)" 2>&1 | grep -v ^WARNING'
	[[ "$output" == "Could not find PHY for device 'radio0'
rc=1
Device setup failed: HOSTAPD_START_FAILED
rc=1
wireless._phy0=phy" ]]
	# the failed reload: the old interfaces go, the file is handed over anew,
	# the station gets a fresh config_add
	[ "$(grep -v notify "$T/calls")" = '-S list
call hostapd.wlan0-1 reload
call hostapd config_remove {"iface":"wlan0-1"}
call hostapd config_remove {"iface":"wlan0-2"}
call wpa_supplicant config_remove {"iface":"wlan0"}
wait_for hostapd
call hostapd config_add {"iface":"wlan0-1","config":"/var/run/hostapd-phy0.conf"}
-S list
wait_for wpa_supplicant
call wpa_supplicant config_add { "driver": "nl80211", "ctrl": "/var/run/wpa_supplicant", "iface": "wlan0", "config": "/var/run/wpa_supplicant-wlan0.conf", "hostapd_ctrl": "/var/run/hostapd/wlan0-1" }' ] || { grep -v notify "$T/calls"; false; }
}
