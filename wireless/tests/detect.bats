#!/usr/bin/env bats
# Radio detection on fake `iw phy <phy> info` outputs (wifi/iw): the band,
# channel and mode each phy gets, and the detection messages of drivers
# that fail or have no detection.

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
