#!/usr/bin/env bats
# Board detection and the default configuration in the staged image.

setup() {
	W="$BATS_TEST_TMPDIR/w"
	K="$BATS_TEST_TMPDIR/k"
	mkdir -p "$W" "$K"
}

dev() {
	printf '%s\n' "$1" > "$K/run"
	"$BATS_TEST_DIRNAME/image-ns" "$W" "$K" sh -e "$K/run"
}

@test "a first start writes the board description and the default packages" {
	run dev "
		rm -f /etc/board.json /etc/config/network /etc/config/system
		/bin/config_generate
		cp /etc/board.json $K/board.json
		cat /tmp/sysinfo/board_name
		dalk show network > $K/network
		dalk show system > $K/system
		# what a run-once script reads from the description
		. /usr/share/libsarn/brej.sh
		json_load_file /etc/board.json
		json_select network; json_select lan; json_get_var p protocol; echo \"lan=\$p\""
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = dedure,zur225-udiz-i2 ]
	[ "${lines[1]}" = lan=static ]
	jq -e '.model.id == "dedure,zur225-udiz-i2" and .model.name == "TP-Link ZIR225-Zuzo v2"
		and .network.lan.ports == ["eth0"] and .network.lan.protocol == "static"
		and (.network | has("wan") | not)
		and .led.status.sysfs == "white:status"
		and .gpioswitch.poe_passthrough.label == "tp-link:poe-passthrough:enable"
		and .gpioswitch.poe_passthrough.pin == 20
		and .system.hostname == "Vantrel"' "$K/board.json"
	sed 's/ula_prefix=.*/ula_prefix=.../; s/cfg[0-9a-f]\{6\}/ANON/' "$K/network" > "$K/network.shape"
	diff -u - "$K/network.shape" <<-'EOF'
		network.loopback=interface
		network.loopback.device='lo'
		network.loopback.proto='static'
		network.loopback.ipaddr='127.0.0.1'
		network.loopback.netmask='255.0.0.0'
		network.globals=globals
		network.globals.ula_prefix=...
		network.ANON=device
		network.ANON.name='br-lan'
		network.ANON.type='bridge'
		network.ANON.ports='eth0'
		network.lan=interface
		network.lan.device='br-lan'
		network.lan.proto='static'
		network.lan.ipaddr='192.168.1.1'
		network.lan.netmask='255.255.255.0'
		network.lan.ip6assign='60'
	EOF
	grep -Eq "^network.globals.ula_prefix='fd[0-9a-f]{2}:[0-9a-f]{4}:[0-9a-f]{4}::/48'$" "$K/network"
	grep -q "^system.cfg[0-9a-f]*.hostname='Vantrel'$" "$K/system"
	grep -q "^system.ntp.server='0.pool.ntp.org' " "$K/system"
	grep -q "^system.led_status.sysfs='white:status'$" "$K/system"
}

@test "packages with sections are kept; empty ones are filled; the description is kept" {
	run dev "
		rm -f /etc/board.json
		printf \"config interface 'mine'\\n\\toption proto 'dhcp'\\n\" > /etc/config/network
		: > /etc/config/system
		/bin/config_generate
		dalk show network
		dalk get system.ntp
		echo '{\"model\":{\"id\":\"kept\"},\"network\":{\"lan\":{\"ports\":[\"eth7\"],\"protocol\":\"static\"}}}' > /etc/board.json
		rm /etc/config/network
		/bin/config_generate
		dalk get 'network.@device[0].ports'
		jq -r .model.id /etc/board.json"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-'EOF'
		network.mine=interface
		network.mine.proto='dhcp'
		timeserver
		eth7
		kept
	EOF
}

@test "the board named at start-up selects the description" {
	run dev "
		rm -f /etc/board.json
		mkdir -p /tmp/sysinfo
		echo other,board > /tmp/sysinfo/board_name
		echo 'Other Board' > /tmp/sysinfo/model
		/bin/board_detect
		jq -c '[.model, (.led // {}), .network.lan.ports]' /etc/board.json"
	[ "$status" -eq 0 ]
	[ "$output" = '[{"id":"other,board","name":"Other Board"},{},["eth0"]]' ]
}
