#!/usr/bin/env bats
# MAC address helpers of /lib/functions.sh, with flash partitions stood in
# for by files named in a private /proc/mtd.

ash() {
	busybox sh -c ". \"$IMAGE_ROOT/lib/functions.sh\"; $1"
}

@test "macaddr_add adds within the lower three bytes" {
	while read -r mac n want; do
		got=$(ash "macaddr_add $mac $n") || got="failed"
		[ "$got" = "$want" ] || { echo "macaddr_add $mac $n: $got != $want"; false; }
	done <<-'EOF'
		00:11:22:33:44:55 1 00:11:22:33:44:56
		00:11:22:33:44:ff 1 00:11:22:33:45:00
		00:11:22:33:ff:ff 1 00:11:22:34:00:00
		00:11:22:ff:ff:ff 1 00:11:22:00:00:00
		00:11:22:ff:ff:fe 3 00:11:22:00:00:01
		00:11:22:00:00:00 -1 00:11:22:ff:ff:ff
		00:11:22:33:44:55 0 00:11:22:33:44:55
		AA:BB:CC:DD:EE:FF 16777216 aa:bb:cc:dd:ee:ff
		aa-bb-cc-00-00-10 8 aa:bb:cc:00:00:18
		aabbcc000010 257 aa:bb:cc:00:01:11
		00:11:22:33:44 1 failed
		00:11:22:33:44:5g 1 failed
		00:11:22:33:44:55 x failed
		00:11:22:33:44:55 1-2 failed
	EOF
}

@test "canonical form, local bit, binary form" {
	run ash 'macaddr_canonicalize 00-1A-2b-3C-4d-5E; macaddr_setbit_la 00:11:22:33:44:55
		macaddr_setbit_la 02:11:22:33:44:55; macaddr_canonicalize "1:2:3:4:5:6" || echo bad'
	[ "${lines[0]}" = 00:1a:2b:3c:4d:5e ]
	[ "${lines[1]}" = 02:11:22:33:44:55 ]
	[ "${lines[2]}" = 02:11:22:33:44:55 ]
	[ "${lines[3]}" = bad ]
	[ "$(ash 'macaddr_2bin 00:0a:ff:7f:80:41' | od -An -tx1 | tr -d ' \n')" = 000aff7f8041 ]
}

@test "addresses read from flash partitions" {
	W="$BATS_TEST_TMPDIR/w"
	K="$BATS_TEST_TMPDIR/k"
	mkdir -p "$W" "$K"
	printf 'xx\000\021\042\063\104\125rest' > "$K/art"
	printf 'junk at the start 00:AA:bb:cc:dd:0E tail' > "$K/mac"
	printf 'bootcmd=run x\000ethaddr=00:0b:0c:0d:0e:0f\000wlanmac=00-01-02-03-04-05\000' > "$K/env"
	printf '{"lan_mac":"00:0C:43:00:00:01","wan_mac":"00:0c:43:00:00:02"}\000\000\000' > "$K/config"
	cat > "$K/mtd" <<-EOF
		dev:    size   erasesize  name
		mtd0: 00010000 00010000 "art"
		mtd1: 00010000 00010000 "mac"
		mtd2: 00010000 00010000 "u-boot-env"
		mtd3: 00010000 00010000 "config"
	EOF
	# a private /dev with the partitions and /dev/null
	mkdir "$K/dev"
	cp "$K/art" "$K/dev/mtdblock0"
	cp "$K/mac" "$K/dev/mtdblock1"
	cp "$K/env" "$K/dev/mtdblock2"
	cp "$K/config" "$K/dev/mtdblock3"
	touch "$K/dev/null"
	mkdir "$K/proc"
	cp "$K/mtd" "$K/proc/mtd"
	cat > "$K/run" <<-EOF
		mount --bind /dev/null "$K/dev/null"
		mount --rbind "$K/dev" /dev
		mount --bind "$K/proc" /proc
		. /lib/functions.sh
		mtd_get_mac_binary art 2
		mtd_get_mac_text mac 0x12
		mtd_get_mac_ascii u-boot-env ethaddr
		mtd_get_mac_ascii u-boot-env wlanmac
		mtd_get_mac_binary nosuch 0 || echo missing
		mtd_get_mac_ascii u-boot-env nokey || echo nokey
		mtd_get_mac_text art 0 || echo notext
	EOF
	run "$BATS_TEST_DIRNAME/image-ns" "$W" "$K" sh "$K/run"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-EOF
		00:11:22:33:44:55
		00:aa:bb:cc:dd:0e
		00:0b:0c:0d:0e:0f
		00:01:02:03:04:05
		missing
		nokey
		notext
	EOF
}

@test "the device information of k2t_get_mac" {
	W="$BATS_TEST_TMPDIR/w"
	K="$BATS_TEST_TMPDIR/k"
	mkdir -p "$W" "$K"
	printf '{"lan_mac":"00:0C:43:00:00:01","wan_mac":"00:0c:43:00:00:02"}\000\000\000' > "$K/config"
	# the JSON reader needs the real /proc, so only the partition lookup is
	# replaced here (the lookup itself is tested above)
	run "$BATS_TEST_DIRNAME/image-ns" "$W" "$K" sh -c ". /lib/functions.sh
		find_mtd_part() { [ \"\$1\" = config ] && echo $K/config; }
		k2t_get_mac lan_mac; k2t_get_mac wan_mac; k2t_get_mac nosuch || echo none"
	[ "$output" = "$(printf '00:0c:43:00:00:01\n00:0c:43:00:00:02\nnone')" ]
}
