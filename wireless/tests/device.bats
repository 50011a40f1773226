#!/usr/bin/env bats
# The booted device with its simulated radio and the wpad service: a
# wireless package with two access points (one with a VLAN) and a station
# brought up through network.wireless, set up again unchanged, its hostapd
# killed and respawned, and taken down. The daemons inside are the
# stand-ins of sim/wpad, each file read by Debian's hostapd or
# wpa_supplicant, the primary access point served by Debian's hostapd.

setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}"
}

@test "two access points and a station come up, stay up unchanged, survive a hostapd respawn and go down" {
	run timeout 280 "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" boot -- \
		/bin/sh "$SOURCE_DIR/wireless/tests/device/run.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "== interfaces
wlan0 00:03:7f:12:34:56 managed
wlan0-1 02:03:7f:12:34:56 AP
wlan0-2 06:03:7f:12:34:56 AP
== objects
hostapd hostapd.wlan0-1 hostapd.wlan0-2 wpa_supplicant wpa_supplicant.wlan0 
== daemons
state=ENABLED
wpa_state=SCANNING
600 /var/run/hostapd-phy0.conf
600 /var/run/wpa_supplicant-wlan0.conf
interface=wlan0-1
ssid=Vantrel
bss=wlan0-2
ssid=Vantrel guest
== status
true
ap0
guest
uplink
wlan0-1
wlan0-2
wlan0
wlan0-2-iot
== unchanged
same daemons and interfaces
== respawn
hostapd respawned
hostapd hostapd.wlan0-1 hostapd.wlan0-2 wpa_supplicant wpa_supplicant.wlan0 
state=ENABLED
== down
hostapd wpa_supplicant 
0
0
== refused
hostapd: 2
wpa_supplicant: 2
hostapd wpa_supplicant " ]
}
