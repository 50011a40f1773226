#!/bin/sh
# Inside a device: writes the hostapd file of the setup message given as
# the argument (bench/wireless/setup.json: one radio, four access points)
# as one setup run of the handler does.
# shellcheck disable=SC2034,SC2317
_b_json=$1
# the handler's functions without running a command of it
set -- '' none
. /lib/varnid/wireless/mac80211.sh > /dev/null
set -- "$_b_json"

_b_bss() {
	local ifname macaddr type=bss
	json_get_vars ifname macaddr
	hostapd_set_psk "$ifname"
	hostapd_set_vlan "$ifname"
	[ -n "$_b_first" ] || type=interface
	mac80211_hostapd_setup_bss phy0 "$ifname" "$macaddr" "$type" && _b_first=1
}

drv_mac80211_setup() {
	json_select config
	json_get_vars htmode
	json_select ..
	staidx=0
	mac80211_hostapd_setup_base phy0
	_b_first=
	for_each_interface ap _b_bss
	mac80211_hostapd_finish
}

init_wireless_driver mac80211 setup radio0 "$1"
add_driver mac80211
