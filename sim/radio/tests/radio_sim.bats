#!/usr/bin/env bats
# The simulated radios inside a device: Debian's iw against the nl80211
# stand-in, the phy tree, interfaces as real network devices.

setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	T=$(mktemp -d "$BUILD_DIR/radiosim-test.XXXXXX")
}

teardown() {
	rm -rf "$T"
}

dev_sh() {
	printf '%s\n' "$1" > "$T/script.sh"
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh "$T/script.sh"
}

@test "this board's radio as iw sees it: bands, capabilities, modes, regulatory" {
	run dev_sh 'iw list > /tmp/list; iw phy phy0 info > /tmp/info; cmp /tmp/list /tmp/info && cat /tmp/info; iw reg get'
	[ "$status" -eq 0 ]
	echo "$output" | grep -qx 'Wiphy phy0'
	echo "$output" | grep -qx '	Band 1:'
	! echo "$output" | grep -q 'Band 2:'
	echo "$output" | grep -qx '		Capabilities: 0x11ee'
	! echo "$output" | grep -q 'VHT Capabilities'
	echo "$output" | grep -qx '			\* 2412 MHz \[1\] (20.0 dBm)'
	echo "$output" | grep -qx '			\* 2472 MHz \[13\] (20.0 dBm) (passive scan)'
	echo "$output" | grep -qx '		 \* AP'
	echo "$output" | grep -qx '		 \* mesh point'
	echo "$output" | grep -qx '	Available Antennas: TX 0x7 RX 0x7'
	echo "$output" | grep -qx 'country 00: DFS-UNSET'
}

@test "the phy tree: index, addresses, the device with its ids and interfaces" {
	run dev_sh '
		cd /sys/class/ieee80211
		[ -L phy0 ] && echo link
		cat phy0/index phy0/macaddress phy0/address_mask phy0/addresses
		readlink -f phy0/device
		tr "\0" "\n" < phy0/device/of_node/compatible
		ls phy0/device/ieee80211
		sim-add-phy ac5g
		readlink -f phy1/device
		cat phy1/device/vendor phy1/device/device phy1/device/subsystem_vendor phy1/device/subsystem_device
		iw phy phy1 info | grep -E "^	Band|VHT Capabilities|radar" | head -3'
	[ "$status" -eq 0 ]
	[ "$output" = "link
0
00:03:7f:12:34:56
00:00:00:00:00:00
00:03:7f:12:34:56
/sys/devices/platform/ahb/18100000.wmac
qca,qca9560-wmac
phy0
phy1
/sys/devices/platform/soc/1b500000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0
0x168c
0x0046
0x168c
0xcafe
	Band 2:
		VHT Capabilities (0x339b79b2):
			* 5260 MHz [52] (23.0 dBm) (passive scan, radar detection)" ]
}

@test "interfaces: add makes a network device of the phy (phy80211, device), a name in use is refused with 233, del removes it" {
	run dev_sh '
		iw phy phy0 interface add wlan0 type __ap; echo "add $?"
		iw phy phy0 interface add wlan0 type __ap 2>/dev/null; echo "again $?"
		ip -o link show wlan0 | grep -o "link/ether [^ ]*"
		ls /sys/class/ieee80211/phy0/device/net
		readlink /sys/class/net/wlan0/phy80211
		tr "\0" "\n" < /sys/class/net/wlan0/device/of_node/compatible
		cat /sys/class/net/wlan0/address
		iw dev
		iw dev wlan0 info | grep -E "type|wiphy"
		iw dev wlan0 del; echo "del $?"
		ip link show wlan0 2>/dev/null || echo gone
		ls /sys/class/ieee80211/phy0/device/net
		iw dev'
	[ "$status" -eq 0 ]
	[ "$output" = "add 0
again 233
link/ether 00:03:7f:12:34:56
wlan0
/sys/devices/platform/ahb/18100000.wmac/ieee80211/phy0
qca,qca9560-wmac
00:03:7f:12:34:56
phy#0
	Interface wlan0
		ifindex $(echo "$output" | sed -n 's/^		ifindex //p')
		wdev 0x$(echo "$output" | sed -n 's/^		wdev 0x//p')
		addr 00:03:7f:12:34:56
		type AP
		txpower 20.00 dBm
	type AP
	wiphy 0
del 0
gone" ]
}

@test "the 802.11ax radio: HE capabilities and the FTM responder" {
	run dev_sh 'sim-add-phy ac5g >/dev/null; sim-add-phy ax6g >/dev/null; iw phy phy2 info'
	[ "$status" -eq 0 ]
	echo "$output" | grep -qx '	Band 4:'
	echo "$output" | grep -qx '			HE MAC Capabilities (0x060512181000):'
	echo "$output" | grep -qx '			HE PHY Capabilities: (0x0e3f0e89fd09800fcff200):'
	echo "$output" | grep -qx '			\* 5955 MHz \[1\] (23.0 dBm)'
	echo "$output" | grep -q 'ENABLE_FTM_RESPONDER'
}

@test "settings of the phy and its interfaces read back; bad channels refused" {
	run dev_sh '
		iw phy phy0 interface add wlan0 type managed
		iw phy phy0 set txpower fixed 1700; echo "txpower $?"
		iw phy phy0 set frag 2346 && iw phy phy0 set rts 500 && echo thresholds
		iw phy phy0 set antenna 3 3 && iw phy phy0 set distance 1000 && echo antenna
		iw phy phy0 info | grep -E "threshold|Coverage|Configured Antennas"
		iw wlan0 set power_save on && iw wlan0 get power_save
		iw dev wlan0 set 4addr on && iw dev wlan0 set type ibss &&
			iw dev wlan0 ibss join vantrel-adhoc 2437 HT20 fixed-freq beacon-interval 100 &&
			iw dev wlan0 info | grep -E "ssid|type|channel|txpower|4addr"
		iw dev wlan0 ibss leave && echo left
		iw dev wlan0 ibss join x 2472 2>/dev/null; echo "passive $?"
		iw dev wlan0 set type mp && iw dev wlan0 mesh join vantrel-mesh freq 2412 HT40+ beacon-interval 100 &&
			iw dev wlan0 set mesh_param mesh_fwding 1 && iw dev wlan0 info | grep -E "ssid|type|channel"
		iw dev wlan0 set type monitor && iw dev wlan0 set channel 6 HT40- && iw dev wlan0 info | grep channel
		iw dev wlan0 set channel 14 2>/dev/null; echo "channel 14 $?"
		iw phy phy0 set txpower auto && iw dev wlan0 info | grep txpower'
	[ "$status" -eq 0 ]
	[ "$output" = "txpower 0
thresholds
antenna
	Fragmentation threshold: 2346
	RTS threshold: 500
	Coverage class: 3 (up to 1350m)
	Configured Antennas: TX 0x3 RX 0x3
Power save: on
	ssid vantrel-adhoc
	type IBSS
	channel 6 (2437 MHz), width: 20 MHz, center1: 2437 MHz
	txpower 17.00 dBm
	4addr: on
left
passive 234
	ssid vantrel-mesh
	type mesh point
	channel 1 (2412 MHz), width: 40 MHz, center1: 2422 MHz
	channel 6 (2437 MHz), width: 40 MHz, center1: 2427 MHz
channel 14 234
	txpower 20.00 dBm" ]
}

@test "scans end with the scan group's event; station and survey dumps; the regulatory country" {
	run dev_sh '
		iw phy phy0 interface add wlan0 type managed && ip link set wlan0 up
		timeout 10 iw dev wlan0 scan; echo "scan $?"
		iw dev wlan0 scan dump; echo "dump $?"
		iw dev wlan0 station dump; echo "stations $?"
		iw dev wlan0 survey dump | grep -c "Survey data from wlan0"
		iw reg set DE && iw reg get | grep "^country"'
	[ "$status" -eq 0 ]
	[ "$output" = "scan 0
dump 0
stations 0
13
country DE: DFS-UNSET" ]
}

@test "a radio added later is announced by the ieee80211 add uevent with its DEVPATH" {
	run dev_sh '
		/usr/bin/python3 - > /tmp/events <<PY &
import socket
s = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, 15)
s.bind((0, 1))
open("/tmp/listening", "w").close()
print(s.recv(4096).split(b"\0"))
PY
		while [ ! -e /tmp/listening ]; do sleep 0.1; done
		sim-add-phy ac5g
		wait
		tr -d "[]" < /tmp/events | tr "," "\n" | grep -E "ACTION|SUBSYSTEM|DEVPATH|@"'
	[ "$status" -eq 0 ]
	[ "$output" = "phy1
b'add@/devices/platform/soc/1b500000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0/ieee80211/phy1'
 b'ACTION=add'
 b'SUBSYSTEM=ieee80211'
 b'DEVPATH=/devices/platform/soc/1b500000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0/ieee80211/phy1'" ]
}
