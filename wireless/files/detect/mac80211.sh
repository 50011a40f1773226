# shellcheck shell=sh
# Detection of mac80211 radios, sourced by /sbin/wifi with /lib/functions.sh
# loaded: every phy that no wifi-device section describes gets a disabled
# radio section and an open access point on lan.

# The path of a phy and the phy of a path.
. /lib/varnid/mac80211.sh

append DRIVERS "mac80211"

# _w_phy_ok <name>: a phy name that may become part of a path
_w_phy_ok() {
	case $1 in
	'' | . | .. | */*) return 1 ;;
	esac
	[ -e "/sys/class/ieee80211/$1" ]
}

# lookup_phy: the phy of the radio section $device into $phy, tried by the
# section's phy, path and macaddr in turn; empty when none matches.
lookup_phy() {
	local macaddr path p addr
	[ -n "$phy" ] && _w_phy_ok "$phy" && return 0
	phy=
	config_get path "$device" path
	[ -n "$path" ] && phy=$(mac80211_path_to_phy "$path")
	[ -n "$phy" ] && return 0
	config_get macaddr "$device" macaddr
	[ -n "$macaddr" ] || return 0
	macaddr=$(printf '%s' "$macaddr" | tr 'ABCDEF' 'abcdef')
	for p in /sys/class/ieee80211/*; do
		[ -r "$p/macaddress" ] || continue
		read -r addr < "$p/macaddress" || continue
		if [ "$addr" = "$macaddr" ]; then
			phy=${p##*/}
			return 0
		fi
	done
}

# find_mac80211_phy <radio>: resolves the radio's phy and keeps it (and the
# phy's address when the section names none) in the view only.
find_mac80211_phy() {
	local device="$1" phy macaddr
	config_get phy "$device" phy
	lookup_phy
	if [ -z "$phy" ]; then
		[ -n "${_w_quiet-}" ] || echo "PHY for wifi device $1 not found" >&2
		return 1
	fi
	config_set "$device" phy "$phy"
	config_get macaddr "$device" macaddr
	if [ -z "$macaddr" ] && [ -r "/sys/class/ieee80211/$phy/macaddress" ]; then
		read -r macaddr < "/sys/class/ieee80211/$phy/macaddress"
		config_set "$device" macaddr "$macaddr"
	fi
	return 0
}

# check_mac80211_device <radio>: sets found when the radio is the phy
# being detected ($dev_phy).
check_mac80211_device() {
	local phy
	config_get phy "$1" phy
	if [ -z "$phy" ]; then
		_w_quiet=1 find_mac80211_phy "$1" || return 0
		config_get phy "$1" phy
	fi
	[ "$phy" = "$dev_phy" ] && found=1
	return 0
}

# __get_band_defaults <phy>: one line <band number>:<channel>:<mode> per
# band of the phy that has a usable channel, in the order iw lists them.
__get_band_defaults() {
	{
		iw phy "$1" info
		echo
	} 2>/dev/null | awk '
		function close_band() {
			if (band != "" && channel != "") {
				mode = "NOHT"
				if (ht) mode = "HT20"
				if (vht && band != "1:") mode = "VHT80"
				if (he) mode = "HE80"
				if (he && band == "1:") mode = "HE20"
				print band channel ":" mode
			}
			band = ""; channel = ""; ht = vht = he = 0
		}
		$1 == "Band" { close_band(); band = $2; next }
		$0 == "" { close_band(); next }
		band == "" { next }
		/Capabilities:/ { ht = 1 }
		/VHT Capabilities/ { vht = 1 }
		/HE Iftypes/ { he = 1 }
		channel == "" && $1 == "*" && $3 == "MHz" && !/disabled/ {
			channel = $4
			gsub(/[][]/, "", channel)
		}
	'
}

# get_band_defaults <phy>: band, channel and htmode of the phy's preferred
# band: the last one listed, except that 6 GHz never replaces another.
get_band_defaults() {
	local line b c m
	band=
	channel=
	htmode=
	for line in $(__get_band_defaults "$1"); do
		b=${line%%:*}
		line=${line#*:}
		c=${line%%:*}
		m=${line#*:}
		case $b in
		1) b=2g ;;
		2) b=5g ;;
		3) b=60g ;;
		4) b=6g ;;
		*) continue ;;
		esac
		[ "$b" = 6g ] && [ -n "$band" ] && break
		band=$b
		channel=$c
		htmode=$m
	done
	[ -n "$band" ]
}

# _w_quote <text>: the text as one single-quoted word of the store's syntax
_w_quote() {
	printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# detect_mac80211: the sections of every phy not configured yet, each
# phy's committed on its own.
detect_mac80211() {
	local p dev_phy found band channel htmode n path macaddr name rc=0
	config_load wireless
	for p in /sys/class/ieee80211/*; do
		[ -e "$p" ] || continue
		dev_phy=${p##*/}
		found=
		config_foreach check_mac80211_device wifi-device
		[ -z "$found" ] || continue

		if ! get_band_defaults "$dev_phy"; then
			rc=1
			continue
		fi

		n=0
		while :; do
			config_get name "radio$n" type
			[ -n "$name" ] || break
			n=$((n + 1))
		done
		name=radio$n

		path=$(mac80211_phy_to_path "$dev_phy")
		if [ -n "$path" ]; then
			path="set wireless.$name.path=$(_w_quote "$path")"
		else
			macaddr=
			[ -r "$p/macaddress" ] && read -r macaddr < "$p/macaddress"
			path="set wireless.$name.macaddr=$(_w_quote "$macaddr")"
		fi

		dalk -q batch <<EOF
set wireless.$name=wifi-device
set wireless.$name.type='mac80211'
$path
set wireless.$name.channel=$(_w_quote "$channel")
set wireless.$name.band='$band'
set wireless.$name.htmode='$htmode'
set wireless.$name.disabled='1'

set wireless.default_$name=wifi-iface
set wireless.default_$name.device='$name'
set wireless.default_$name.network='lan'
set wireless.default_$name.mode='ap'
set wireless.default_$name.ssid='Vantrel'
set wireless.default_$name.encryption='none'
EOF
		dalk -q commit wireless
		# a later phy of this run takes the next free number
		config_set "$name" type mac80211
	done
	return "$rc"
}
