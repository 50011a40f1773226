#!/bin/sh
# Inside a booted device without a wireless package: radios detected
# through ieee80211 add uevents, the path migration, detection beside
# existing sections, the wifi command's calls, texts and exit codes, and
# the MAC fix of two listed boards with flash partitions from files.
# Prints one section per step for the test to compare.
here=$(dirname "$0")
. "$here/lib.sh"

phy0=/devices/platform/ahb/18100000.wmac/ieee80211/phy0
phy1=/devices/platform/soc/1b500000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0/ieee80211/phy1
uevent() {
	sim-uevent ACTION="$1" SUBSYSTEM=ieee80211 DEVPATH="$2"
}

echo "== uevents"
[ -e /etc/config/wireless ] && echo "a wireless package before the radios"
uevent add "$phy0"
sim-add-phy ac5g >/dev/null
drain
dalk export wireless

echo "== again"
# a second add of a described phy, and events other than add, add nothing
before=$(md5sum < /etc/config/wireless)
uevent add "$phy1"
uevent remove "$phy0"
drain
[ "$(md5sum < /etc/config/wireless)" = "$before" ] && echo "unchanged"

echo "== migration"
wrap dalk
cat > /etc/config/wireless <<'CFG'
config wifi-device 'radio0'
	option type 'mac80211'
	option path 'platform/qca956x_wmac'
	option channel '6'

config wifi-device 'radio1'
	option type 'mac80211'
	option path 'soc/1b500000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0'

config wifi-device 'other'
	option type 'mac80211'
	option path 'pci0000:01/0000:01:00.0'
	option macaddr '00:03:7f:12:34:99'
CFG
rm -f /tmp/dalk.calls
uevent add "$phy0"
drain
calls dalk '^(set|commit|batch|-q (batch|commit))'
dalk get wireless.radio0.path
dalk get wireless.other.path

echo "== numbering"
# radio0 by path, radio2 by its address in upper case, radio9 by nothing;
# the two phys that no section describes become radio1 and radio3
cat > /etc/config/wireless <<'CFG'
config wifi-device 'radio0'
	option type 'mac80211'
	option path 'platform/ahb/18100000.wmac'
	option disabled '1'

config wifi-device 'radio2'
	option type 'mac80211'
	option macaddr '00:03:7F:12:34:60'

config wifi-device 'radio9'
	option type 'legacy'
	option disabled '0'
CFG
sim-add-phy --no-uevent ax6g >/dev/null
sim-add-phy --no-uevent ac5g >/dev/null
/sbin/wifi config
echo "config: $?"
dalk export wireless | grep -E "^config|option (path|band|channel|htmode)"
cp /etc/config/wireless /tmp/wireless.numbered
/sbin/wifi config
echo "config again: $?"
cmp -s /etc/config/wireless /tmp/wireless.numbered && echo "nothing added"
(
	. /lib/functions.sh
	. /lib/wifi/mac80211.sh
	config_load wireless
	find_mac80211_phy radio9 || echo "radio9: none"
	p=
	find_mac80211_phy radio2 && config_get p radio2 phy && echo "radio2: $p"
)

echo "== commands"
wrap vesk
rm -f /tmp/vesk.calls
run() {
	"$@" > /tmp/out 2> /tmp/err
	echo "\$ $* -> $?"
	sed 's/^/  /' /tmp/out
	sed 's/^/  stderr: /' /tmp/err
	calls vesk '^call network' | grep -v ' notify ' | sed 's/^/  bus: /'
}
run wifi
run wifi down
run wifi up radio0
run wifi reconf radio2
run wifi reload
# the radio's state may still change after the commands above (for
# seconds on a busy machine): the reply printed is compared with the
# daemon's own replies just before and after it, until those two agree
n=0
while [ "$n" -lt 150 ]; do
	before=$(vesk.real call network.wireless status '{"device":"radio2"}')
	rm -f /tmp/vesk.calls
	wifi status radio2 > /tmp/status
	st=$?
	after=$(vesk.real call network.wireless status '{"device":"radio2"}')
	[ "$before" = "$after" ] && break
	sleep 0.2
	n=$((n + 1))
done
echo "status: $st $( [ "$(cat /tmp/status)" = "$after" ] && echo same reply)"
[ "$(cat /tmp/status)" = "$after" ] || printf 'before: %s\nwifi: %s\nafter: %s\n' "$before" "$(cat /tmp/status)" "$after" >&2
jsonfilter -i /tmp/status -e '@.radio2.config.macaddr' -e '@.radio2.interfaces'
calls vesk '^call network' | sed 's/^/  bus: /'
run wifi status nosuch
run wifi detect
cmp -s /etc/config/wireless /tmp/wireless.numbered && echo "configuration untouched"
run /sbin/wifi help
run /sbin/wifi --help
run /sbin/wifi bogus radio0

echo "== mac"
# two boards of the table, each phy's address read from the partitions of
# a private /proc/mtd and /dev, and this board, which keeps its addresses
K=$(mktemp -d)
mkdir "$K/proc" "$K/dev"
cat > "$K/proc/mtd" <<'MTD'
dev:    size   erasesize  name
mtd0: 00010000 00010000 "Board data"
mtd1: 00010000 00010000 "mac"
MTD
printf '\252\273\000\012\013\014\015\370\377' > "$K/dev/mtdblock0"
printf 'MAC:00:11:22:33:44:01\n\n\n00:11:22:33:44:10\n' > "$K/dev/mtdblock1"
touch "$K/dev/null"
orig0=$(cat /sys/class/ieee80211/phy0/macaddress)
orig1=$(cat /sys/class/ieee80211/phy1/macaddress)
for board in trendnet,tew-823dru adtran,bsap1840 dedure,zur225-udiz-i2; do
	echo "$orig0" > /sys/class/ieee80211/phy0/macaddress
	echo "$orig1" > /sys/class/ieee80211/phy1/macaddress
	for dev in "$phy0" "$phy1"; do
		# shellcheck disable=SC2016 # expanded by the inner shell
		unshare -m sh -c '
			mkdir -p /tmp/sysinfo
			mount -t tmpfs sysinfo /tmp/sysinfo
			echo "$1" > /tmp/sysinfo/board_name
			mount --bind /dev/null "$2/dev/null"
			mount --rbind "$2/dev" /dev
			mount --bind "$2/proc" /proc
			. /lib/functions.sh
			ACTION=add DEVPATH=$3
			. /etc/hotplug.d/ieee80211/10_fix_wifi_mac' - "$board" "$K" "$dev"
	done
	echo "$board $(cat /sys/class/ieee80211/phy0/macaddress) $(cat /sys/class/ieee80211/phy1/macaddress)"
done
exit 0
