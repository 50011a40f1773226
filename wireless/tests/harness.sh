#!/bin/sh
# Runs the generator on one case inside a device, as the handler's setup
# of a radio would: harness.sh <case dir> <output dir>. The case holds
# setup.json (the setup message) and, optionally, package (the wireless
# package for the configuration view) and phy (the phy name, default phy0).
# shellcheck disable=SC2034,SC2317
case_dir=$1
out=$2
# the handler's functions without running a command of it
set -- '' none
. /lib/varnid/wireless/mac80211.sh > /dev/null
set -- "$case_dir" "$out"

# files the case puts into the device first (a MAC list, ...)
[ -d "$case_dir/root" ] && cp -R "$case_dir/root/." /

# the other simulated radios: phy1 and phy2
sim-add-phy ac5g >/dev/null
sim-add-phy ax6g >/dev/null

# the wireless package of the case, for the configuration view
[ -d "$case_dir/config" ] && export DALK_CONFIG_DIR="$case_dir/config"

phy=phy0
[ -f "$case_dir/phy" ] && read -r phy < "$case_dir/phy"

_t_count() {
	local mode enable
	json_get_vars mode enable:1
	case "$mode" in
	sta)
		hostapd_noscan=1
		[ "$enable" = 1 ] && staidx=$((staidx + 1))
		;;
	adhoc | mesh) hostapd_noscan=1 ;;
	esac
}

_t_bss() {
	local ifname macaddr wpa_psk_file vlan_file type=bss
	json_get_vars ifname macaddr wpa_psk_file vlan_file
	[ -n "$wpa_psk_file" ] || hostapd_set_psk "$ifname"
	[ -n "$vlan_file" ] || hostapd_set_vlan "$ifname"
	[ -n "$_t_first" ] || type=interface
	mac80211_hostapd_setup_bss "$phy" "$ifname" "$macaddr" "$type" && _t_first=1
}

drv_mac80211_setup() {
	json_select config
	json_get_vars htmode
	json_select ..
	staidx=0
	hostapd_noscan=
	for_each_interface "" _t_count
	mac80211_hostapd_setup_base "$phy" || exit 1
	_t_first=
	for_each_interface "ap" _t_bss
	mac80211_hostapd_finish
}

init_wireless_driver mac80211 setup radio0 "$(cat "$case_dir/setup.json")"
add_driver mac80211
rc=$?
mkdir -p "$out"
for f in /var/run/hostapd-*; do
	[ -f "$f" ] || continue
	cp "$f" "$out/"
	stat -c '%a %n' "$f" >> "$out/modes"
done
# Debian's hostapd reads each file where its side files are; keys its
# stock build does not know are commented out in a copy, keeping the line
# numbers. The lines it refuses go to <output dir>/refused.
for f in /var/run/hostapd-phy*.conf; do
	[ -f "$f" ] || continue
	sed -E 's/^(radio_config_id|config_id|ht_coex|noscan|snoop_iface|ft_iface|vlan_no_bridge)=/#&/' \
		"$f" > "$f.stock"
	timeout 10 "${STOCK_HOSTAPD:-/usr/sbin/hostapd}" "$f.stock" 2>&1 |
		grep -E '^Line [0-9]+:' >> "$out/refused"
	rm -f "$f.stock"
done
exit $rc
