#!/bin/sh
# The helpers are called through wait_for:
# shellcheck disable=SC2317
# Inside a booted device: radio0 with an access point waiting for WPS
# credentials (encryption wps) on wlan0-1. Presses of the WPS button with
# the daemons' objects as built here (no wps_start), with an access point
# that starts WPS, and with stations only, one of them a Multi-AP
# backhaul; then credentials, hostile and sound, reach the catcher.
# Prints one section per step for the test to compare.
here=$(dirname "$0")
. "$here/lib.sh"
peer="${BUILD_DIR:?}/sim/wpad/wpad-wps-peer"

press() {
	sim-uevent ACTION=pressed SUBSYSTEM=button BUTTON=wps
	drain
}
catching() { pgrep -f 'listen wps_credentials' >/dev/null; }
# start_peer <object>=<mode>...: the objects, until stop_peer
start_peer() {
	rm -f /tmp/wps.calls /tmp/peer.out
	"$peer" /tmp/wps.calls "$@" > /tmp/peer.out &
	peer_pid=$!
	wait_for 10 grep -qs ready /tmp/peer.out || echo "no peer"
}
stop_peer() {
	kill "$peer_pid"
	wait "$peer_pid"
}
record() {
	sort /tmp/wps.calls 2>/dev/null
	rm -f /tmp/wps.calls
}
up() { logread | grep -q "Wireless device 'radio0' is now up"; }
wireless_sections() {
	dalk export wireless | awk '/^config wifi-iface/ { s = $3 }
		s != "" && $1 == "option" && $2 ~ /^(ssid|encryption|key)$/ { v = $0; sub(/^[^\047]*/, "", v); print s, $2, v }'
}

cp "$here/wireless" /etc/config/wireless
vesk call network reload >/dev/null
vesk call network.wireless up '{}' >/dev/null
wait_for 30 up || echo "radio0 did not come up"
vesk call network.wireless status '{}' | jsonfilter -e '@.radio0.interfaces[*].ifname' | sort | tr '\n' ' '
echo
cp /etc/config/wireless /tmp/wireless.before

echo "== no wps_start"
vesk -S list | grep -E '^(hostapd|wpa_supplicant)\.' | sort | tr '\n' ' '
echo
press
catching && echo "catcher started"
cmp -s /etc/config/wireless /tmp/wireless.before && echo "configuration untouched"

echo "== access point"
start_peer hostapd.wlan9=ok wpa_supplicant.wlan8=ok
press
record
catching && echo "catcher started"
stop_peer

echo "== stations"
touch /var/run/wpa_supplicant-wlan7.conf.is_multiap
start_peer hostapd.wlan9=fail hostapd.wlan5=none wpa_supplicant.wlan6=ok wpa_supplicant.wlan7=ok
press
record
wait_for 10 catching && echo "catcher started"
stop_peer

echo "== credentials"
# the catcher's calls of the configuration object, recorded from here on
wrap vesk
rm -f /tmp/vesk.calls
send() {
	vesk send wps_credentials "$1"
}
# the catcher listens once credentials for an interface it cannot find
# are reported
heard() { logread | grep -q "wps: credentials for wlan5: no such wireless interface"; }
n=0
while ! heard && [ "$n" -lt 50 ]; do
	send '{"ifname":"wlan5","ssid":"probe","key":"probe-passphrase","encryption":"psk2"}'
	sleep 0.2
	n=$((n + 1))
done
heard || echo "the catcher did not listen"
long_ssid=$(printf '%033d' 0)
long_key=$(printf '%064d' 0 | tr 0 g)
send "{\"ifname\":\"wlan0-1\",\"ssid\":\"$long_ssid\",\"key\":\"hostile-passphrase-1\",\"encryption\":\"psk2\"}"
send '{"ifname":"wlan0-1","ssid":"","key":"hostile-passphrase-2","encryption":"psk2"}'
send '{"ifname":"wlan0-1","ssid":"x","key":"short-3","encryption":"psk2"}'
send "{\"ifname\":\"wlan0-1\",\"ssid\":\"x\",\"key\":\"$long_key\",\"encryption\":\"psk2\"}"
send '{"ifname":"wlan0-1","ssid":"x","key":"hostile-passphrase-5\nwpa=0","encryption":"psk2"}'
send '{"ifname":"wlan0-1","ssid":"x","key":"hostile-passphrase-6","encryption":"psk2 sae"}'
send '{"ifname":"wlan0-1","ssid":"x","key":"hostile-passphrase-7","encryption":"none"}'
send '{"ifname":"wlan0-1","ssid":"x","key":"hostile-passphrase-8","encryption":"wep"}'
# no interface has this name; the log shows it without the escape
send '{"ifname":"wlan0-1\u001b[2J","ssid":"x","key":"hostile-passphrase-9","encryption":"psk2"}'
# fields outside the credentials
send '{"other":{"ifname":"wlan0-1","ssid":"x","key":"hostile-passphrase-10","encryption":"psk2"}}'
send '{"ifname":"wlan0-1","ssid":"Vantrel home","key":"0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef","encryption":"psk2+ccmp"}'
# the catcher logs the outcome after its last call, so that line marks the end
stored() { logread | grep -q "wps: credentials for wlan0-1 stored in the wps interfaces"; }
wait_for 20 stored || echo "nothing stored"
wireless_sections
calls vesk '^call dalk'
logread | grep -o 'wps: .*' | grep -v wlan5
logread | grep -c 'hostile-passphrase'
logread | grep -c '0123456789abcdef'
exit 0
