#!/usr/bin/env bats
# Radio detection on fake `iw phy <phy> info` outputs (wifi/iw): the band,
# channel and mode each phy gets, the detection messages of drivers that
# fail or have no detection, and the wifi command's legacy driver hooks,
# in fresh devices with a bus command that records the calls.

load helper

setup() {
	common_setup
}

teardown() {
	common_teardown
}

@test "band defaults: the last usable band, 6 GHz never replacing another, the mode by capabilities" {
	fake_iw "$TESTS/wifi/iw"
	cat > "$T/run.sh" <<-'EOF'
		. /lib/functions.sh
		. /lib/wifi/mac80211.sh
		for p in dual five-six six-five six he2g vht2g gap none; do
			if get_band_defaults "$p"; then
				echo "$p $band $channel $htmode"
			else
				echo "$p none"
			fi
		done
	EOF
	run dev /bin/sh "$T/run.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "$output") <<-'EOF'
		dual 5g 40 VHT80
		five-six 5g 40 VHT80
		six-five 5g 40 VHT80
		six 6g 1 HE80
		he2g 2g 1 HE20
		vht2g 2g 1 HT20
		gap 60g 1 NOHT
		none none
	EOF
}

@test "wifi config reports drivers that fail or cannot detect and writes nothing for a phy without a usable band" {
	cp "$TESTS/wifi/iw/iw-none.txt" "$T/iw-phy0.txt"
	fake_iw "$T"
	cat > "$T/run.sh" <<-'EOF'
		printf 'append DRIVERS legacy\n' > /lib/wifi/legacy.sh
		printf 'append DRIVERS broken\ndetect_broken() { return 3; }\n' > /lib/wifi/broken.sh
		rm -f /etc/config/wireless
		wifi config 2> /tmp/err
		echo "status $?"
		cat /tmp/err
		echo "package of $(wc -c < /etc/config/wireless) bytes"
	EOF
	run dev /bin/sh "$T/run.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "$output") <<-'EOF'
		status 0
		broken: Detect failed
		legacy: Hardware detection not supported
		mac80211: Detect failed
		package of 0 bytes
	EOF
}

@test "the legacy driver hooks: scan then action per radio, disabled radios disabled, failures and unknown types reported" {
	cat > "$T/run.sh" <<-'EOF'
		cat > /lib/wifi/legacy.sh <<-'SH'
			append DRIVERS legacy
			scan_legacy() { echo "scan $1"; }
			enable_legacy() { echo "enable $1"; [ "$1" != bad ]; }
			disable_legacy() { echo "disable $1"; }
			reconf_legacy() { echo "reconf $1"; }
		SH
		cat > /etc/config/wireless <<-'CFG'
			config wifi-device 'good'
				option type 'legacy'
			config wifi-device 'bad'
				option type 'legacy'
			config wifi-device 'off'
				option type 'legacy'
				option disabled '1'
			config wifi-device 'odd'
				option type 'unknown'
			config wifi-device 'mac'
				option type 'mac80211'
				option disabled '0'
		CFG
		for cmd in reload_legacy "up good" reconf; do
			echo "\$ wifi $cmd"
			# shellcheck disable=SC2086 # the command and its radio
			wifi $cmd
			echo "exit $?"
			[ ! -f "$T/calls" ] || sed 's/^/bus: /' "$T/calls"
			rm -f "$T/calls"
		done
		# a named radio is taken as it is, even where it would match files
		echo "\$ wifi down '*'"
		(cd /etc/config && wifi down '*')
		sed 's/^/bus: /' "$T/calls"
	EOF
	run dev /bin/sh "$T/run.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "$output") <<-'EOF'
		$ wifi reload_legacy
		scan good
		disable good
		scan bad
		disable bad
		'off' is disabled
		scan off
		disable off
		odd(unknown): Interface type not supported
		scan good
		enable good
		scan bad
		enable bad
		bad(legacy): enable failed
		'off' is disabled
		scan off
		disable off
		odd(unknown): Interface type not supported
		exit 0
		$ wifi up good
		scan good
		disable good
		scan good
		enable good
		exit 0
		bus: call network.wireless down { "device": "good" }
		bus: call network reload {}
		bus: call network.wireless up { "device": "good" }
		$ wifi reconf
		scan good
		reconf good
		scan bad
		reconf bad
		'off' is disabled
		scan off
		disable off
		odd(unknown): Interface type not supported
		exit 0
		bus: call network reload {}
		bus: call network.wireless reconf {}
		$ wifi down '*'
		*(): Interface type not supported
		bus: call network.wireless down { "device": "*" }
	EOF
}

@test "wifi config names a phy without a device path by its address, the options in the written order" {
	cp "$TESTS/wifi/iw/iw-he2g.txt" "$T/iw-phy0.txt"
	cp "$TESTS/wifi/iw/iw-dual.txt" "$T/iw-phy7.txt"
	fake_iw "$T"
	cat > "$T/run.sh" <<-'EOF'
		# a phy that no device stands behind: its tree holds only the address
		mkdir /sys/class/ieee80211/phy7
		echo 02:00:5e:10:00:07 > /sys/class/ieee80211/phy7/macaddress
		rm -f /etc/config/wireless
		wifi config
		echo "status $?"
		# the indentation of the options as two blanks, kept by the heredoc below
		dalk export wireless | awk '{ sub(/^\t/, "  "); print }'
	EOF
	run dev /bin/sh "$T/run.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "$output") <<-'EOF'
		status 0
		package wireless

		config wifi-device 'radio0'
		  option type 'mac80211'
		  option path 'platform/ahb/18100000.wmac'
		  option channel '1'
		  option band '2g'
		  option htmode 'HE20'
		  option disabled '1'

		config wifi-iface 'default_radio0'
		  option device 'radio0'
		  option network 'lan'
		  option mode 'ap'
		  option ssid 'Vantrel'
		  option encryption 'none'

		config wifi-device 'radio1'
		  option type 'mac80211'
		  option macaddr '02:00:5e:10:00:07'
		  option channel '40'
		  option band '5g'
		  option htmode 'VHT80'
		  option disabled '1'

		config wifi-iface 'default_radio1'
		  option device 'radio1'
		  option network 'lan'
		  option mode 'ap'
		  option ssid 'Vantrel'
		  option encryption 'none'
	EOF
}

@test "path migration: every row of the table, the board's condition, one commit, and nothing without a match or a package" {
	cat > "$T/bin/dalk" <<-'SH'
		#!/bin/sh
		printf 'dalk %s\n' "$*" >> "$T/calls"
		exec /sbin/dalk "$@"
	SH
	chmod 0755 "$T/bin/dalk"
	cat > "$T/run.sh" <<-'EOF'
		migrate() {
			rm -f "$T/calls"
			mkdir -p /tmp/sysinfo
			echo "$1" > /tmp/sysinfo/board_name
			(
				. /lib/functions.sh
				ACTION=${2:-add}
				. /etc/hotplug.d/ieee80211/00-wifi-migration
			)
			echo "== $1 ${2:-add}"
			grep -E '^dalk (set|commit)' "$T/calls" 2>/dev/null
			[ -e /etc/config/wireless ] || return 0
			dalk show wireless | grep '\.path='
		}
		package() {
			cp /tmp/package /etc/config/wireless
		}
		{
			for p in pci0000:01/0000:01:00.0 platform/ahb/ahb:apb/18100000.wmac \
				platform/ar933x_wmac platform/ar934x_wmac platform/qca953x_wmac \
				platform/qca955x_wmac platform/qca956x_wmac platform/ath9k \
				platform/ahb/18100000.wmac platform/ar933x_wmac+1; do
				n=$((${n:-0} + 1))
				printf "config wifi-device 'r%s'\n\toption path '%s'\n\n" "$n" "$p"
			done
			printf "config wifi-iface 'ap'\n\toption path 'platform/ath9k'\n"
		} > /tmp/package
		package
		migrate zuvide,archer-c7-v2
		package
		migrate dedure,zur225-udiz-i2
		migrate dedure,zur225-udiz-i2
		package
		migrate zyxel,nbg6716 remove
		rm /etc/config/wireless
		migrate zyxel,nbg6716
	EOF
	run dev /bin/sh "$T/run.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "$output") <<-'EOF'
		== zuvide,archer-c7-v2 add
		dalk set wireless.r1.path=pci0000:00/0000:00:00.0
		dalk set wireless.r2.path=platform/ahb/18100000.wmac
		dalk set wireless.r3.path=platform/ahb/18100000.wmac
		dalk set wireless.r4.path=platform/ahb/18100000.wmac
		dalk set wireless.r5.path=platform/ahb/18100000.wmac
		dalk set wireless.r6.path=platform/ahb/18100000.wmac
		dalk set wireless.r7.path=platform/ahb/18100000.wmac
		dalk set wireless.r8.path=platform/ahb/180c0000.wmac
		dalk commit wireless
		wireless.r1.path='pci0000:00/0000:00:00.0'
		wireless.r2.path='platform/ahb/18100000.wmac'
		wireless.r3.path='platform/ahb/18100000.wmac'
		wireless.r4.path='platform/ahb/18100000.wmac'
		wireless.r5.path='platform/ahb/18100000.wmac'
		wireless.r6.path='platform/ahb/18100000.wmac'
		wireless.r7.path='platform/ahb/18100000.wmac'
		wireless.r8.path='platform/ahb/180c0000.wmac'
		wireless.r9.path='platform/ahb/18100000.wmac'
		wireless.r10.path='platform/ar933x_wmac+1'
		wireless.ap.path='platform/ath9k'
		== dedure,zur225-udiz-i2 add
		dalk set wireless.r2.path=platform/ahb/18100000.wmac
		dalk set wireless.r3.path=platform/ahb/18100000.wmac
		dalk set wireless.r4.path=platform/ahb/18100000.wmac
		dalk set wireless.r5.path=platform/ahb/18100000.wmac
		dalk set wireless.r6.path=platform/ahb/18100000.wmac
		dalk set wireless.r7.path=platform/ahb/18100000.wmac
		dalk set wireless.r8.path=platform/ahb/180c0000.wmac
		dalk commit wireless
		wireless.r1.path='pci0000:01/0000:01:00.0'
		wireless.r2.path='platform/ahb/18100000.wmac'
		wireless.r3.path='platform/ahb/18100000.wmac'
		wireless.r4.path='platform/ahb/18100000.wmac'
		wireless.r5.path='platform/ahb/18100000.wmac'
		wireless.r6.path='platform/ahb/18100000.wmac'
		wireless.r7.path='platform/ahb/18100000.wmac'
		wireless.r8.path='platform/ahb/180c0000.wmac'
		wireless.r9.path='platform/ahb/18100000.wmac'
		wireless.r10.path='platform/ar933x_wmac+1'
		wireless.ap.path='platform/ath9k'
		== dedure,zur225-udiz-i2 add
		wireless.r1.path='pci0000:01/0000:01:00.0'
		wireless.r2.path='platform/ahb/18100000.wmac'
		wireless.r3.path='platform/ahb/18100000.wmac'
		wireless.r4.path='platform/ahb/18100000.wmac'
		wireless.r5.path='platform/ahb/18100000.wmac'
		wireless.r6.path='platform/ahb/18100000.wmac'
		wireless.r7.path='platform/ahb/18100000.wmac'
		wireless.r8.path='platform/ahb/180c0000.wmac'
		wireless.r9.path='platform/ahb/18100000.wmac'
		wireless.r10.path='platform/ar933x_wmac+1'
		wireless.ap.path='platform/ath9k'
		== zyxel,nbg6716 remove
		wireless.r1.path='pci0000:01/0000:01:00.0'
		wireless.r2.path='platform/ahb/ahb:apb/18100000.wmac'
		wireless.r3.path='platform/ar933x_wmac'
		wireless.r4.path='platform/ar934x_wmac'
		wireless.r5.path='platform/qca953x_wmac'
		wireless.r6.path='platform/qca955x_wmac'
		wireless.r7.path='platform/qca956x_wmac'
		wireless.r8.path='platform/ath9k'
		wireless.r9.path='platform/ahb/18100000.wmac'
		wireless.r10.path='platform/ar933x_wmac+1'
		wireless.ap.path='platform/ath9k'
		== zyxel,nbg6716 add
	EOF
}
