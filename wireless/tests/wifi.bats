#!/usr/bin/env bats
# The wifi command, radio detection, the ieee80211 hotplug scripts and the
# WPS button in booted devices with simulated radios. The scripts under
# wifi/ run inside and print one section per step; the whole output is
# compared here.

setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
}

# boot <script>: the script in a freshly booted device
boot() {
	run timeout 280 "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" boot -- \
		env BUILD_DIR="$BUILD_DIR" /bin/sh "$SOURCE_DIR/wireless/tests/wifi/$1"
	echo "$output"
	[ "$status" -eq 0 ]
}

@test "radios are detected from their uevents, migrated, numbered, driven by the wifi command and get board MAC addresses" {
	boot detect.sh
	diff -u - <(printf '%s\n' "$output") <<'EXPECTED'
== uevents
package wireless

config wifi-device 'radio0'
	option type 'mac80211'
	option path 'platform/ahb/18100000.wmac'
	option channel '1'
	option band '2g'
	option htmode 'HT20'
	option disabled '1'

config wifi-iface 'default_radio0'
	option device 'radio0'
	option network 'lan'
	option mode 'ap'
	option ssid 'Vantrel'
	option encryption 'none'

config wifi-device 'radio1'
	option type 'mac80211'
	option path 'soc/1b500000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0'
	option channel '36'
	option band '5g'
	option htmode 'VHT80'
	option disabled '1'

config wifi-iface 'default_radio1'
	option device 'radio1'
	option network 'lan'
	option mode 'ap'
	option ssid 'Vantrel'
	option encryption 'none'

== again
unchanged
== migration
set wireless.radio0.path=platform/ahb/18100000.wmac
commit wireless
platform/ahb/18100000.wmac
pci0000:01/0000:01:00.0
== numbering
config: 0
config wifi-device 'radio0'
	option path 'platform/ahb/18100000.wmac'
config wifi-device 'radio2'
config wifi-device 'radio9'
config wifi-device 'radio1'
	option path 'soc/1b700000.pcie/pci0001:00/0001:00:00.0/0001:01:00.0'
	option channel '1'
	option band '6g'
	option htmode 'HE80'
config wifi-iface 'default_radio1'
config wifi-device 'radio3'
	option path 'soc/1b500000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0+1'
	option channel '36'
	option band '5g'
	option htmode 'VHT80'
config wifi-iface 'default_radio3'
config again: 0
nothing added
PHY for wifi device radio9 not found
radio9: none
radio2: phy1
== commands
$ wifi -> 0
  'radio0' is disabled
  radio9(legacy): Interface type not supported
  'radio1' is disabled
  'radio3' is disabled
  'radio0' is disabled
  radio9(legacy): Interface type not supported
  'radio1' is disabled
  'radio3' is disabled
  bus: call network.wireless down {}
  bus: call network reload {}
  bus: call network.wireless up {}
$ wifi down -> 0
  'radio0' is disabled
  radio9(legacy): Interface type not supported
  'radio1' is disabled
  'radio3' is disabled
  bus: call network.wireless down {}
$ wifi up radio0 -> 0
  'radio0' is disabled
  'radio0' is disabled
  bus: call network.wireless down { "device": "radio0" }
  bus: call network reload {}
  bus: call network.wireless up { "device": "radio0" }
$ wifi reconf radio2 -> 0
  bus: call network reload {}
  bus: call network.wireless reconf { "device": "radio2" }
$ wifi reload -> 0
  'radio0' is disabled
  radio9(legacy): Interface type not supported
  'radio1' is disabled
  'radio3' is disabled
  'radio0' is disabled
  radio9(legacy): Interface type not supported
  'radio1' is disabled
  'radio3' is disabled
  bus: call network reload {}
status: 0 same reply
00:03:7F:12:34:60
[]
  bus: call network.wireless status { "device": "radio2" }
$ wifi status nosuch -> 4
  stderr: Command failed: Not found
  bus: call network.wireless status { "device": "nosuch" }
$ wifi detect -> 1
  stderr: WARNING: Wifi detect is deprecated. Use wifi config instead
  stderr: Detection became wifi config, which adds sections only for radios not yet configured
configuration untouched
$ /sbin/wifi help -> 1
  Usage: /sbin/wifi [config|up|down|reconf|reload|status]
  enables (default), disables or configures devices not yet configured.
$ /sbin/wifi --help -> 1
  Usage: /sbin/wifi [config|up|down|reconf|reload|status]
  enables (default), disables or configures devices not yet configured.
$ /sbin/wifi bogus radio0 -> 1
  Usage: /sbin/wifi [config|up|down|reconf|reload|status]
  enables (default), disables or configures devices not yet configured.
== mac
trendnet,tew-823dru 00:11:22:33:44:11 00:11:22:33:44:01
adtran,bsap1840 00:0a:0b:0c:0d:f9 00:0a:0b:0c:0e:01
dedure,zur225-udiz-i2 00:03:7f:12:34:56 00:03:7f:12:34:60
EXPECTED
}

@test "the WPS button starts access points first, then stations, and stores only sound credentials in the waiting interfaces" {
	boot wps.sh
	diff -u - <(printf '%s\n' "$output") <<'EXPECTED'
wlan0 wlan0-1 
== no wps_start
hostapd.wlan0 hostapd.wlan0-1 
configuration untouched
== access point
hostapd.wlan9 {}
== stations
hostapd.wlan9 {}
wpa_supplicant.wlan6 {}
wpa_supplicant.wlan7 {"multi_ap":true}
catcher started
== credentials
'main' ssid 'Vantrel'
'main' encryption 'psk2'
'main' key 'main-passphrase'
'pending' ssid 'Vantrel home'
'pending' encryption 'psk2+ccmp'
'pending' key '0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef'
'spare' ssid 'Vantrel home'
'spare' encryption 'psk2+ccmp'
'spare' key '0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef'
'elsewhere' ssid 'Vantrel 5G'
'elsewhere' encryption 'wps'
call dalk set { "config": "wireless", "type": "wifi-iface", "match": { "device": "radio0", "encryption": "wps" }, "values": { "encryption": "psk2+ccmp", "ssid": "Vantrel home", "key": "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef" } }
call dalk commit {"config":"wireless"}
call dalk apply
wps: credentials for wlan0-1 dropped: SSID of 33 bytes
wps: credentials for wlan0-1 dropped: SSID of 0 bytes
wps: credentials for wlan0-1 dropped: key of 7 bytes
wps: credentials for wlan0-1 dropped: key of 64 bytes
wps: credentials for wlan0-1 dropped: key with characters outside printable ASCII
wps: credentials for wlan0-1 dropped: unknown encryption
wps: credentials for wlan0-1 dropped: key for an open network
wps: credentials for wlan0-1 dropped: unknown encryption
wps: credentials for wlan0-1??2J: no such wireless interface
wps: credentials without an interface name dropped
wps: credentials for wlan0-1 stored in the wps interfaces of radio0
0
0
EXPECTED
}
