#!/usr/bin/env bats
# Release, account and tracking files of the image.

@test "the release file is shell and Lua at once" {
	run busybox sh -c ". '$IMAGE_ROOT/etc/vantrel_release'; echo \"\$DISTRIB_ID|\$DISTRIB_TARGET|\$DISTRIB_ARCH|\$DISTRIB_DESCRIPTION|\$DISTRIB_REVISION|\$DISTRIB_RELEASE|\${DISTRIB_TAINTS-unset}\""
	[ "$output" = "Vantrel|ath79/generic|mips_24kc|Vantrel 1.0.0|r1|1.0.0|" ]
	run lua5.1 -e "dofile('$IMAGE_ROOT/etc/vantrel_release')
		print(DISTRIB_ID .. '|' .. DISTRIB_DESCRIPTION .. '|' .. DISTRIB_REVISION .. '|' .. DISTRIB_TAINTS)"
	[ "$output" = "Vantrel|Vantrel 1.0.0|r1|" ]
}

@test "os-release names the project's URLs" {
	run busybox sh -c ". '$IMAGE_ROOT/etc/os-release'; echo \"\$NAME \$HOME_URL \$BUG_URL \$VANTREL_DEVICE_MANUFACTURER_URL\""
	[ "$output" = "Vantrel https://vantrel.example.org/ https://vantrel.example.org/issues/ https://vantrel.example.org/devices/" ]
}

@test "system users and groups; root has an empty password" {
	for u in root vesk logd dnsmasq network ntp nobody daemon; do
		grep -q "^$u:" "$IMAGE_ROOT/etc/passwd"
		grep -q "^$u:" "$IMAGE_ROOT/etc/shadow"
	done
	for g in root vesk logd dnsmasq network ntp nogroup daemon; do
		grep -q "^$g:" "$IMAGE_ROOT/etc/group"
	done
	# every account's group exists
	cut -d: -f4 "$IMAGE_ROOT/etc/passwd" | while read -r gid; do
		cut -d: -f3 "$IMAGE_ROOT/etc/group" | grep -qx "$gid"
	done
	[ "$(grep '^root:' "$IMAGE_ROOT/etc/shadow" | cut -d: -f2)" = "" ]
	[ "$(stat -c %a "$IMAGE_ROOT/etc/shadow")" = 600 ]
}

@test "dalktrack names init scripts per package for the configuration view" {
	export PATH="$IMAGE_ROOT/sbin:$PATH"
	run busybox sh -c "export DALK_CONFIG_DIR='$IMAGE_ROOT/etc/config' DALK_DELTA_DIR='$BATS_TEST_TMPDIR'
		. '$IMAGE_ROOT/lib/config/dalk.sh'; . '$IMAGE_ROOT/lib/functions.sh'
		config_load dalktrack
		show() { config_get i \"\$1\" init; echo \"\$2 \$i\"; }
		for p in firewall dhcp dropbear network wireless; do config_foreach show \$p \$p; done"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-'EOF'
		firewall firewall
		dhcp dnsmasq
		dhcp telsid
		dropbear dropbear
		network network
		wireless 
	EOF
}
