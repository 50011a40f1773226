#!/usr/bin/env bats
# /lib/config/dalk.sh under busybox sh, calling the image's dalk.

bats_require_minimum_version 1.5.0

setup() {
	T=$(mktemp -d)
	mkdir -p "$T/config"
	export PATH="$IMAGE_ROOT/sbin:$PATH"
	export DALK_CONFIG_DIR="$T/config" DALK_DELTA_DIR="$T/delta" DALK_STATE_DIR="$T/state"
	cat > "$T/config/system" <<'X'
config system
	option hostname 'Vantrel'
	list ntp_servers '0.pool'
	list ntp_servers '1.pool'

config timeserver 'ntp'
	option enabled '1'
X
}

teardown() {
	rm -rf "$T"
}

# Run a snippet under busybox sh with the library sourced.
sh_run() {
	run busybox sh -c ". '$IMAGE_ROOT/lib/config/dalk.sh'; $1"
}

@test "dalk_get prints the value, or the default when the entry is missing" {
	sh_run 'dalk_get system @system[0] hostname'
	[ "$status" -eq 0 ] && [ "$output" = "Vantrel" ]
	sh_run 'dalk_get system ntp enabled 0'
	[ "$output" = "1" ]
	sh_run 'dalk_get system @system[0] ntp_servers'
	[ "$output" = "0.pool 1.pool" ]
	sh_run 'dalk_get system ntp'
	[ "$output" = "timeserver" ]
	sh_run 'dalk_get system @globals[0] ula_prefix fd00::/48'
	[ "$status" -eq 0 ] && [ "$output" = "fd00::/48" ]
	sh_run 'dalk_get nopackage x y fallback'
	[ "$status" -eq 0 ] && [ "$output" = "fallback" ]
	sh_run 'dalk_get system ntp missing'
	[ "$status" -ne 0 ] && [ -z "$output" ]
	sh_run 'set -u; v=$(dalk_get system ntp enabled); echo "[$v]"'
	[ "$output" = "[1]" ]
}

@test "changes through the wrappers, then commit and revert" {
	sh_run 'dalk_set system ntp enabled 0 &&
		name=$(dalk_add system led) && dalk_set system "$name" sysfs "white:status" &&
		dalk_add system zone wan && dalk_add_list system wan network wan &&
		dalk_add_list system wan network wan6 && dalk_remove_list system wan network wan &&
		dalk_rename system wan zone_wan && dalk_rename system zone_wan network networks &&
		dalk_remove system @system[0] ntp_servers && dalk_reorder system zone_wan 0 &&
		dalk_commit system && echo "$name"'
	[ "$status" -eq 0 ]
	echo "$output" | grep -Eq '^cfg02[0-9a-f]{4}$'
	[ "$(sed -n 1,2p "$T/config/system")" = "config zone 'zone_wan'
	list networks 'wan6'" ]
	grep -q "option enabled '0'" "$T/config/system"
	grep -q "option sysfs 'white:status'" "$T/config/system"
	run grep -q ntp_servers "$T/config/system"
	[ "$status" -ne 0 ]
	sh_run 'dalk_set system ntp enabled 1; dalk_revert system ntp enabled; dalk_get system ntp enabled'
	[ "$output" = "0" ]
	sh_run 'dalk_remove system ntp && dalk_commit && dalk_get system ntp'
	[ "$status" -ne 0 ]
}

@test "values are passed on, never evaluated" {
	v='a b; $(touch '"$T"'/pwned) `id` '"'"'q'"'"' "d"'
	sh_run "dalk_set system ntp comment '$(printf '%s' "$v" | sed "s/'/'\\\\''/g")' && dalk_get system ntp comment"
	[ "$status" -eq 0 ]
	[ "$output" = "$v" ]
	[ ! -e "$T/pwned" ]
}

@test "state wrappers keep run-time values out of the package" {
	cp "$T/config/system" "$T/before"
	sh_run 'dalk_set_state system _phy0 "" phy && dalk_set_state system _phy0 aplist "wlan0 " &&
		dalk_toggle_state system _phy0 md5 one && dalk_toggle_state system _phy0 md5 two &&
		echo "[$(dalk_get_state system _phy0 aplist)] [$(dalk_get_state system _phy0 md5)]"'
	[ "$output" = "[wlan0 ] [two]" ]
	[ "$(grep -c md5 "$T/state/system")" -eq 1 ]
	sh_run 'dalk_get system _phy0 aplist none'
	[ "$output" = "none" ]
	sh_run 'dalk_revert_state system _phy0; dalk_get_state system _phy0 aplist gone'
	[ "$output" = "gone" ]
	cmp "$T/before" "$T/config/system"
}
