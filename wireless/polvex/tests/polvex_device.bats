#!/usr/bin/env bats
# The polvex command inside a device against the simulated radios, with
# Debian's iw asked the same questions on the same radios.

setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	T=$(mktemp -d "$BUILD_DIR/polvex-test.XXXXXX")
	G=$SOURCE_DIR/wireless/polvex/tests/golden
	F=$SOURCE_DIR/wireless/polvex/tests/fixtures
}

teardown() {
	rm -rf "$T"
}

# Runs a script in a fresh device with the board's radio as an access
# point on channel 6 (wlan0) and the generated hostapd file in place;
# `pv` is polvex with the radio stand-in preloaded.
dev_sh() {
	cat > "$T/script.sh" <<SCRIPT
lib=$BUILD_DIR/sim/radio/libradiosim.so
pre=\$(ldd "\$lib" | awk '\$1 ~ /^lib(asan|ubsan)\\.so/ { printf "%s:", \$3 }')\$lib
pv() { LD_PRELOAD="\$pre" ASAN_OPTIONS=detect_leaks=0 polvex "\$@"; }
iw phy phy0 interface add wlan0 type __ap
iw dev wlan0 set channel 6 HT20
cp "$F/hostapd-phy0.conf" /var/run/hostapd-phy0.conf
cp "$F/wireless" /etc/config/wireless
cd "$T"
$1
SCRIPT
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh "$T/script.sh"
}

@test "the board's radio: info block, lists and what iw reports of the same radio" {
	run dev_sh '
		pv wlan0 info > info; pv wlan0 iXYZ > info2; pv > all
		pv wlan0 txpowerlist > txpower; pv phy0 freqlist > freq; pv wlan0 htmodelist > ht
		pv wlan0 countrylist > countries
		iw dev wlan0 info > iw-dev; iw phy phy0 info > iw-phy; iw reg get > iw-reg'
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u "$G/wlan0-info" "$T/info"
	diff -u "$G/wlan0-info" "$T/info2"
	{ cat "$G/wlan0-info"; echo; } | diff -u - "$T/all"
	diff -u "$G/wlan0-txpowerlist" "$T/txpower"
	diff -u "$G/wlan0-freqlist" "$T/freq"
	[ "$(cat "$T/ht")" = "HT20 HT40 " ]
	[ "$(wc -l < "$T/countries")" -eq 247 ]
	[ "$(head -2 "$T/countries")" = "*   00	00
    AD	AD" ]
	[ "$(tail -1 "$T/countries")" = "    ZW	ZW" ]

	# field by field against iw on the same stand-in
	grep -q '^	addr 00:03:7f:12:34:56$' "$T/iw-dev"
	grep -q 'Access Point: 00:03:7F:12:34:56$' "$T/info"
	grep -q '^	type AP$' "$T/iw-dev"
	grep -q '^	channel 6 (2437 MHz), width: 20 MHz, center1: 2437 MHz$' "$T/iw-dev"
	grep -q 'Channel: 6 (2.437 GHz)$' "$T/info"
	grep -q 'Center Channel 1: 6 2: unknown$' "$T/info"
	grep -q '^	txpower 20.00 dBm$' "$T/iw-dev"
	grep -q 'Tx-Power: 20 dBm ' "$T/info"
	grep -q '^		Capabilities: 0x11ee$' "$T/iw-phy"   # bit 1: HT40 capable
	grep -q '^			\* 2412 MHz \[1\] (20.0 dBm)$' "$T/iw-phy"
	grep -q '^country 00:' "$T/iw-reg"
	# every channel iw lists (none disabled here), restricted where it may not start
	[ "$(grep -c '^			\* 2[0-9]* MHz' "$T/iw-phy")" -eq "$(wc -l < "$T/freq")" ]
	[ "$(grep -c 'passive scan\|no IR' "$T/iw-phy")" -eq "$(grep -c restricted "$T/freq")" ]
}

@test "5 and 6 GHz radios: VHT and HE modes, centre channels, device paths" {
	run dev_sh '
		sim-add-phy ac5g >/dev/null; sim-add-phy ax6g >/dev/null
		iw phy phy1 interface add wlan1 type __ap
		iw dev wlan1 set freq 5180 80 5210
		iw phy phy2 interface add wlan2 type managed
		{ pv wlan1 info; pv wlan1 htmodelist; pv wlan1 freqlist; } > wlan1
		{ pv phy2 info; pv phy2 htmodelist; pv phy2 freqlist; } > phy2
		iw dev wlan1 info > iw-wlan1
		pv nl80211 path phy0; pv nl80211 path phy1; pv nl80211 path phy2; pv nl80211 path phy9
		pv nl80211 path ../phy0; echo "path status $?"'
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u "$G/wlan1-info" "$T/wlan1"
	diff -u "$G/phy2-info" "$T/phy2"
	grep -q 'width: 80 MHz, center1: 5210 MHz' "$T/iw-wlan1"
	[ "$(echo "$output" | tail -4)" = "platform/ahb/18100000.wmac
soc/1b500000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0
soc/1b700000.pcie/pci0001:00/0001:00:00.0/0001:01:00.0
path status 0" ]
}

@test "radio sections: path, then macaddr, then phy; wext has no look-up" {
	run dev_sh '
		sim-add-phy ac5g >/dev/null; sim-add-phy ax6g >/dev/null
		for s in radio0 radio1 radio2 radio3 radio4 radio9 path=ahb/18100000.wmac \
			macaddr=00:03:7f:12:34:7? path=nowhere radio0.path; do
			printf "%s: " "$s"; pv nl80211 phyname "$s" 2>&1; echo "$?"
		done
		pv wext phyname radio0 2>&1; echo "wext $?"
		pv nl80211 pXYZ radio0; echo "short $?"'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "radio0: phy0
0
radio1: phy1
0
radio2: phy2
0
radio3: Phy not found
0
radio4: Phy not found
0
radio9: Phy not found
0
path=ahb/18100000.wmac: phy0
0
macaddr=00:03:7f:12:34:7?: phy2
0
path=nowhere: Phy not found
0
radio0.path: Phy not found
0
Not supported
wext 0
phy0
short 0" ]
}

@test "arguments: usage, unknown devices, backends and commands, exit statuses" {
	run dev_sh '
		for args in "wlan0" "wlan0 x" "nope info" "eth0 info" "foo phyname radio0" \
			"nl80211 frob radio0" "wext path phy0"; do
			# shellcheck disable=SC2086
			pv $args > out 2> err; echo "[$args] $? $(cat out) | $(cat err)"
		done'
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -qx '\[wlan0\] 1  | Usage:'
	echo "$output" | grep -qx '	polvex <backend> phyname <section>'
	! echo "$output" | grep -q 'polvex <backend> path'
	echo "$output" | grep -qx '\[wlan0 x\] 1  | Unknown command: x'
	echo "$output" | grep -qx '\[nope info\] 1  | No such wireless device: nope'
	echo "$output" | grep -qx '\[eth0 info\] 1  | No such wireless device: eth0'
	echo "$output" | grep -qx '\[foo phyname radio0\] 1  | No such wireless backend: foo'
	echo "$output" | grep -qx '\[nl80211 frob radio0\] 1  | Unknown command: frob'
	echo "$output" | grep -qx '\[wext path phy0\] 0  | '
}

# The WDS station device may come before or after wlan0 in the directory:
# the figures are chosen so that the running averages agree either way.
@test "stations: signal and rate averaged over the interface and its WDS stations, quality clamped" {
	run dev_sh '
		iw phy phy0 interface add wlan0.sta1 type managed
		st=/tmp/sim-radio/stations
		printf "%s\n" "wlan0 02:00:00:00:00:01 -40 540 10" "wlan0 02:00:00:00:00:02 -60 1300 20" \
			"wlan0.sta1 02:00:00:00:00:03 -50 920 30" "wlan1 02:00:00:00:00:04 -10 10 1" > $st
		pv wlan0 info | grep -E "Link Quality|Signal|Bit Rate"
		iw dev wlan0 station dump | grep -E "^Station|signal:|tx bitrate:"
		for s in -30 -120 5 -75; do
			echo "wlan0 02:00:00:00:00:01 $s 10 1" > $st
			pv wlan0 info | grep "Link Quality" | sed "s/.*Link Quality: //"
		done
		: > $st; pv wlan0 info | grep -E "Link Quality|Signal|Bit Rate"'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "          Tx-Power: 20 dBm  Link Quality: 60/70
          Signal: -50 dBm  Noise: -95 dBm
          Bit Rate: 92.0 MBit/s
Station 02:00:00:00:00:01 (on wlan0)
	signal:  	-40 dBm
	tx bitrate:	54.0 MBit/s
Station 02:00:00:00:00:02 (on wlan0)
	signal:  	-60 dBm
	tx bitrate:	130.0 MBit/s
70/70
0/70
5/70
35/70
          Tx-Power: 20 dBm  Link Quality: unknown/70
          Signal: unknown  Noise: -95 dBm
          Bit Rate: unknown" ]
}

@test "the network daemon's wireless status: option of an interface, mesh id as SSID" {
	run dev_sh "
		mkdir -p /var/run/vesk
		$IMAGE_ROOT/sbin/veskd -s /var/run/vesk/vesk.sock 3>&- &
		for _ in \$(seq 100); do [ -S /var/run/vesk/vesk.sock ] && break; sleep 0.05; done
		q=$BUILD_DIR/wireless/polvex/tests/polvex-test-query
		export ASAN_OPTIONS=detect_leaks=0
		\$q mesh0 mesh_id 33
		$BUILD_DIR/wireless/polvex/tests/polvex-test-status /var/run/vesk/vesk.sock \
			$F/wireless-status.json > pub.out 3>&- &
		for _ in \$(seq 100); do grep -q ready pub.out 2>/dev/null && break; sleep 0.05; done
		\$q mesh0 mesh_id 33; \$q wlan0 ssid 33; \$q wlan9 ssid 33; \$q wlan0 nothing 33
		\$q mesh0 mesh_id 4
		iw phy phy0 interface add mesh0 type mp
		pv mesh0 info | head -1"
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "-1 untouched
0 vantrel-mesh
0 Vantrel
0 untouched
0 untouched
0 van
mesh0     ESSID: \"vantrel-mesh\"" ]
}

@test "operations beyond the command: HT mode, mode, survey, country, interface state and address" {
	run dev_sh "
		c() { LD_PRELOAD=\"\$pre\" ASAN_OPTIONS=detect_leaks=0 $BUILD_DIR/wireless/polvex/tests/polvex-test-call \"\$@\"; }
		sim-add-phy ac5g >/dev/null
		iw phy phy1 interface add wlan1 type __ap
		iw dev wlan1 set freq 5180 80 5210
		iw phy phy1 interface add moni1 type monitor
		iw phy phy1 interface add nan1 type __nan
		iw phy phy1 interface add p2p1 type __p2pgo
		c htmode wlan0; c htmode wlan1; c htmode phy1; c mode wlan0; c mode moni1; c mode mon.wlan1; c mode nope; c mode nan1; c mode p2p1
		c survey wlan0 | cut -d' ' -f1-2,8; iw reg set DE; c country phy0
		ip link set wlan0 down
		c ifup wlan0; ip -o link show wlan0 | grep -o 'UP' | head -1
		c ifdown wlan0; ip -o link show wlan0 | grep -c ',UP' ; c ifup nope
		c ifmac wlan0; cat /sys/class/net/wlan0/address"
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "0 HT20
0 VHT80
0 VHT80
0 Master
0 Monitor
0 Master
-1 Unknown
-1 Unknown
0 P2P Go
0 13 2437/-95
0 DE
1
UP
1
0
0
1
02:04:80:12:34:56" ]
}

# Each kind of name in one process, plain devices also asked of Debian's iw:
# only the stand-in's own devices are nl80211 ones, the tap it answers the
# wireless-extensions ioctls for is wext, other devices are neither.
@test "backend of each kind of name: radio devices, radios, sections, wext and plain devices" {
	run dev_sh "
		ip tuntap add wlan5 mode tap; ip tuntap add tap6 mode tap
		echo 'wlan5 Corner 02:00:00:00:05:01 6' > /tmp/sim-radio/wext
		LD_PRELOAD=\"\$pre\" ASAN_OPTIONS=detect_leaks=0 $BUILD_DIR/wireless/polvex/tests/polvex-test-call \
			type wlan0 mon.wlan0 phy0 radio0 wlan5 tap6 lo eth0 nope phy9 radio9 mon.eth0 wlan0
		for d in wlan0 wlan5 tap6 lo eth0; do iw dev \$d info >/dev/null 2>&1 && echo \"\$d iw\"; done; true"
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "wlan0 nl80211
mon.wlan0 nl80211
phy0 nl80211
radio0 nl80211
wlan5 wext
tap6 -
lo -
eth0 -
nope -
phy9 -
radio9 -
mon.eth0 -
wlan0 nl80211
wlan0 iw" ]
}

@test "two radios of one device: the second one's path carries +1" {
	run dev_sh '
		d=/sys/devices/platform/ahb/18100000.wmac
		mkdir $d/ieee80211/phy1
		ln -s ../.. $d/ieee80211/phy1/device
		echo 1 > $d/ieee80211/phy1/index
		ln -s $d/ieee80211/phy1 /sys/class/ieee80211/phy1
		pv nl80211 path phy0; pv nl80211 path phy1
		pv nl80211 phyname path=ahb/18100000.wmac+1'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "platform/ahb/18100000.wmac
platform/ahb/18100000.wmac+1
phy1" ]
}

@test "a radio with power and frequency offsets in the hardware database" {
	run dev_sh '
		echo "0x168c 0x0046 0x168c 0xcafe 10 -1520 \"Vantrel Test\" \"Offset Radio\" # test" \
			>> /usr/share/libpolvex/devices.txt
		sim-add-phy ac5g >/dev/null
		iw phy phy1 interface add wlan1 type __ap
		iw dev wlan1 set freq 5180
		pv wlan1 info | grep -E "Tx-Power|Hardware|offset"
		pv wlan1 txpowerlist | sed -n "1p;/^\*/p;\$p"'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "          Tx-Power: 30 dBm  Link Quality: unknown/70
          Hardware: 168C:0046 168C:CAFE [Vantrel Test Offset Radio]
          TX power offset: 10 dB
          Frequency offset: -1.520 GHz
  10 dBm (  10 mW)
* 30 dBm (1000 mW)
  33 dBm (1995 mW)" ]
}
