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

@test "interfaces: add makes a network device of the phy, a name in use is refused with 233, del removes it" {
	run dev_sh '
		iw phy phy0 interface add wlan0 type __ap; echo "add $?"
		iw phy phy0 interface add wlan0 type __ap 2>/dev/null; echo "again $?"
		ip -o link show wlan0 | grep -o "link/ether [^ ]*"
		ls /sys/class/ieee80211/phy0/device/net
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
phy#0
	Interface wlan0
		ifindex $(echo "$output" | sed -n 's/^		ifindex //p')
		wdev 0x$(echo "$output" | sed -n 's/^		wdev 0x//p')
		addr 00:03:7f:12:34:56
		type AP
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
