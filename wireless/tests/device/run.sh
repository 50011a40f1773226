#!/bin/sh
# The helpers are called through wait_for:
# shellcheck disable=SC2317
# Inside the booted device: the wireless package with two access points
# (one with a VLAN) and a station on radio0 brought up, set up again
# unchanged, its hostapd killed, and taken down. Prints what the test
# compares, one section per step.
here=$(dirname "$0")

. "$SIM_DIR/lib/checks.sh"
ups() { logread | grep -c "Wireless device 'radio0' is now up"; }
up_count() { [ "$(ups)" -ge "$1" ]; }
has_object() { vesk -S list | grep -qx "$1"; }
no_object() { ! has_object "$1"; }
objects() { vesk -S list | grep -E '^(hostapd|wpa_supplicant)' | sort | tr '\n' ' '; echo; }
daemon_pids() { echo "$(pidof hostapd) $(pidof wpa_supplicant)"; }

cp "$here/wireless" /etc/config/wireless
vesk call network reload >/dev/null
vesk call network.wireless up '{}' >/dev/null
wait_for 30 up_count 1 || {
	echo "radio0 did not come up"
	logread | grep -vE "dnsmasq|sorvex|dropbear" | tail -25
}

echo "== interfaces"
iw dev | awk '$1 == "Interface" { i = $2 } $1 == "addr" { a = $2 } $1 == "type" { print i, a, $2 }' | sort
echo "== objects"
objects
echo "== daemons"
hostapd_cli -p /var/run/hostapd -i wlan0-1 status | grep '^state='
wpa_cli -p /var/run/wpa_supplicant -i wlan0 status | grep '^wpa_state='
for f in /var/run/hostapd-phy0.conf /var/run/wpa_supplicant-wlan0.conf; do
	stat -c '%a %n' "$f"
done
grep -E '^(interface|bss|ssid)=' /var/run/hostapd-phy0.conf
echo "== status"
vesk call network.wireless status '{}' |
	jsonfilter -e '@.radio0.up' -e '@.radio0.interfaces[*].section' -e '@.radio0.interfaces[*].ifname' -e '@.radio0.interfaces[1].vlans[0].ifname'

echo "== unchanged"
before="$(daemon_pids) $(cat /sys/class/net/wlan0/ifindex) $(cat /sys/class/net/wlan0-1/ifindex)"
vesk call network.wireless reconf '{}' >/dev/null
wait_for 30 up_count 2 || echo "no second setup"
after="$(daemon_pids) $(cat /sys/class/net/wlan0/ifindex) $(cat /sys/class/net/wlan0-1/ifindex)"
[ "$before" = "$after" ] && echo "same daemons and interfaces" || echo "changed: $before -> $after"

echo "== respawn"
old=$(pidof hostapd)
kill "$old"
gone() { [ ! -d "/proc/$old" ]; }
wait_for 20 gone || echo "hostapd $old did not end"
wait_for 20 no_object hostapd.wlan0-1
wait_for 20 has_object hostapd || echo "hostapd not back"
new=$(pidof hostapd)
[ -n "$new" ] && [ "$new" != "$old" ] && echo "hostapd respawned" || echo "hostapd: $old -> $new"
# the next setup (varnid's own after its required process ended, or this
# one) finds the objects missing and hands the file over again
vesk call network.wireless reconf '{}' >/dev/null
wait_for 30 has_object hostapd.wlan0-2 || echo "hostapd.wlan0-2 missing"
wait_for 30 has_object wpa_supplicant.wlan0 || echo "wpa_supplicant.wlan0 missing"
objects
hostapd_cli -p /var/run/hostapd -i wlan0-1 status | grep '^state='

echo "== down"
vesk call network.wireless down '{}' >/dev/null
wait_for 20 no_object hostapd.wlan0-1
wait_for 20 no_object wpa_supplicant.wlan0
objects
iw dev | grep -c Interface
dalk -P /var/state show wireless 2>/dev/null | grep -c _phy0

echo "== refused"
# a file Debian's daemon refuses fails the call and publishes nothing
iw phy phy0 interface add wlan9 type __ap >/dev/null
printf 'interface=wlan9\ndriver=nl80211\nssid=x\nno_such_key=1\n' > /tmp/bad-ap.conf
printf 'network={\n\tssid="x"\n\tkey_mgmt=NO-SUCH\n}\n' > /tmp/bad-sta.conf
vesk call hostapd config_add '{"iface":"wlan9","config":"/tmp/bad-ap.conf"}' >/dev/null 2>&1
echo "hostapd: $?"
vesk call wpa_supplicant config_add '{"iface":"wlan9","config":"/tmp/bad-sta.conf","ctrl":"/var/run/wpa_supplicant","driver":"nl80211"}' >/dev/null 2>&1
echo "wpa_supplicant: $?"
objects
exit 0
