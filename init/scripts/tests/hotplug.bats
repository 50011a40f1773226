#!/usr/bin/env bats
# /sbin/hotplug-call in the staged image.

setup() {
	W="$BATS_TEST_TMPDIR/w"
	K="$BATS_TEST_TMPDIR/k"
	mkdir -p "$W" "$K/fam"
}

dev() {
	printf '%s\n' "$1" > "$K/run"
	"$BATS_TEST_DIRNAME/../../../base/tests/image-ns" "$W" "$K" sh -e "$K/run"
}

@test "scripts run in name order in subshells, with the environment and the library" {
	cat > "$K/fam/10-second" <<-'EOF'
		echo "10-second $ACTION $DEVICE leaked=${leaked-no} $(command -v config_load)"
		exit 1
	EOF
	cat > "$K/fam/02-first" <<-'EOF'
		echo "02-first $ACTION $DEVICE arg=$1"
		leaked=1
	EOF
	cat > "$K/fam/20_third" <<-'EOF'
		echo "20_third $ACTION [${INTERFACE-}]"
	EOF
	mkdir "$K/fam/15-dir"
	run dev "
		mkdir -p /etc/hotplug.d/demo
		cp -r $K/fam/. /etc/hotplug.d/demo/
		ACTION=add DEVICE=eth0 /sbin/hotplug-call demo
		echo rc=\$?
		env -i ACTION=remove INTERFACE=lan /sbin/hotplug-call demo"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-EOF
		02-first add eth0 arg=demo
		10-second add eth0 leaked=no config_load
		20_third add []
		rc=0
		02-first remove  arg=demo
		10-second remove  leaked=no config_load
		20_third remove [lan]
	EOF
}

@test "a missing family is quiet, odd family names are refused" {
	run dev "
		/sbin/hotplug-call nosuchfamily; echo rc=\$?
		mkdir -p /etc/x
		echo 'echo escaped' > /etc/x/s
		/sbin/hotplug-call ../x || echo refused
		/sbin/hotplug-call || echo refused"
	[ "$status" -eq 0 ]
	[ "$output" = "$(printf 'rc=0\nrefused\nrefused')" ]
}
