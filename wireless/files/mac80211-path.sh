# shellcheck shell=sh
# Device paths of the radios: how a wifi-device's path option names its
# phy. A device with several phys names the further ones <path>+<n>.

# mac80211_phy_to_path <phy>
mac80211_phy_to_path() {
	local phy="$1" path p n=0
	case "$phy" in '' | */* | .*) return 0 ;; esac
	[ -x /usr/bin/readlink ] && [ -h "/sys/class/ieee80211/$phy" ] || return 0
	path=$(readlink -f "/sys/class/ieee80211/$phy/device")
	[ -n "$path" ] || return 0
	path=${path#/sys/devices/}
	case "$path" in
	platform*/pci*) path=${path#platform/} ;;
	esac
	for p in "/sys/class/ieee80211/$phy/device/ieee80211"/*; do
		if [ "${p##*/}" = "$phy" ]; then
			[ "$n" -gt 0 ] && path="$path+$n"
			break
		fi
		n=$((n + 1))
	done
	echo "$path"
}

# mac80211_path_to_phy <path>: the first phy, in name order, whose path
# ends with the text.
mac80211_path_to_phy() {
	local path="$1" phy p
	[ -n "$path" ] || return 0
	for phy in /sys/class/ieee80211/*; do
		phy=${phy##*/}
		p=$(mac80211_phy_to_path "$phy")
		case "$p" in
		*"$path")
			echo "$phy"
			return 0
			;;
		esac
	done
}
