#!/bin/sh
# Writes the wpa_supplicant files of every case inside a device, as the
# handler's bring-up does: supplicant-harness.sh <cases dir> <output dir>.
# Each case holds setup.json (the setup message); its stations, mesh and
# ad-hoc interfaces get their files, copied to <output dir>/<case>/ with
# their modes; Debian's wpa_supplicant then reads each one, the lines it
# refuses going to <output dir>/<case>/refused.
# shellcheck disable=SC2034,SC2154,SC2317
cases=$1
out=$2
set -- '' none
. /lib/varnid/wireless/mac80211.sh > /dev/null

sim-add-phy ac5g >/dev/null

_t_iface() {
	local ifname mode
	json_get_vars ifname mode
	wpa_supplicant_prepare_interface "$ifname" nl80211 || return 0
	if [ "$mode" = sta ]; then
		wpa_supplicant_add_network "$ifname"
	else
		wpa_supplicant_add_network "$ifname" "$freq" "$htmode" "$noscan"
	fi
}

drv_mac80211_setup() {
	local phy
	json_get_vars phy:phy0
	json_select config
	json_get_vars country htmode noscan beacon_int:100
	json_get_values scan_list scan_list
	json_select ..
	freq=
	[ "$auto_channel" -gt 0 ] || freq=$(get_freq "$phy" "$channel" "$band")
	for_each_interface "sta adhoc mesh" _t_iface
}

for c in "$cases"/*/; do
	c=${c%/}
	name=${c##*/}
	rm -f /var/run/wpa_supplicant-*
	(
		init_wireless_driver mac80211 setup radio0 "$(cat "$c/setup.json")"
		add_driver mac80211
	) > "$out/$name.log" 2>&1
	mkdir -p "$out/$name"
	for f in /var/run/wpa_supplicant-*; do
		[ -f "$f" ] || continue
		cp "$f" "$out/$name/"
		stat -c '%a %n' "$f" >> "$out/$name/modes"
		case "$f" in *.conf) ;; *) continue ;; esac
		# The file is read before the driver is needed: an interface that
		# does not exist is refused only after the parse. Fields the stock
		# build lacks are commented out in a copy, keeping line numbers.
		sed -E 's/^(	)(noscan|rates|mcast_rate)=/\1#\2=/' "$f" > "$f.stock"
		timeout 10 "${STOCK_WPA_SUPPLICANT:-/usr/sbin/wpa_supplicant}" -D nl80211 \
			-i wpa-parse0 -c "$f.stock" 2>&1 | grep -E '^Line [0-9]+:|[Ff]ailed to parse' \
			>> "$out/$name/refused"
		rm -f "$f.stock"
	done
done
exit 0
