#!/usr/bin/env bats
# The service manager as process 1 of a device: boot, supervision,
# triggers, hotplug, buttons and shutdown.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	ROOT=$(mktemp -d "$BUILD_DIR/tevad-test.XXXXXX")
	export ROOT
	cp -a "$IMAGE_ROOT/." "$ROOT/"
	local fx="$BATS_TEST_DIRNAME/fixture"
	mkdir -p "$ROOT/etc/rc.d" "$ROOT/etc/init.d" "$ROOT/etc/hotplug.d/ntp" "$ROOT/etc/rc.button" \
		"$ROOT/etc/config" "$ROOT/usr/share/tevad-test"
	# rc.d of the tests only: start links out of creation order
	rm -f "$ROOT"/etc/rc.d/*
	for l in S20second S10first S15middle; do
		install -m 0755 "$fx/rc-log" "$ROOT/etc/rc.d/$l"
	done
	install -m 0755 "$fx/trig" "$ROOT/etc/init.d/trig"
	install -m 0755 "$fx/hang" "$ROOT/etc/init.d/hang"
	install -m 0644 "$fx/ntp-hook" "$ROOT/etc/hotplug.d/ntp/20-second"
	install -m 0644 "$fx/ntp-hook" "$ROOT/etc/hotplug.d/ntp/10-first"
	install -m 0755 "$fx/reset" "$ROOT/etc/rc.button/reset"
	install -m 0644 "$fx/lib.sh" "$ROOT/usr/share/tevad-test/lib.sh"
	printf "config trig 'main'\n\toption value '1'\n" > "$ROOT/etc/config/trig"
	printf '::sysinit:/etc/init.d/rcS S boot\n' > "$ROOT/etc/inittab"
}

teardown_file() {
	[ -n "${ROOT:-}" ] && rm -rf "$ROOT"
}

# device <script>: boots a fresh device and runs the script in it
device() {
	"$SOURCE_DIR/sim/device" --root "$ROOT" boot -- /bin/sh -c ". /usr/share/tevad-test/lib.sh; $1"
}

@test "boot: process 1 is tevad, the bus is up, every start link ran in order, one at a time" {
	run device '
		cat /proc/1/comm
		vesk list
		cat /tmp/rc.log'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = tevad ]
	echo "$output" | grep -qx service
	echo "$output" | grep -qx system
	echo "$output" | grep -qx hotplug.ntp
	[ "$(echo "$output" | grep ' boot ')" = "S10first boot start
S10first boot end
S15middle boot start
S15middle boot end
S20second boot start
S20second boot end" ]
}

@test "system: board and info answer with the fields the web interface reads" {
	run device '
		vesk call system board | jq -e ".kernel and .hostname and (.release | type == \"object\")" &&
		vesk call system info | jq -e "(.uptime | type == \"number\") and (.load | length == 3) and .memory.total > 0"'
	echo "$output"
	[ "$status" -eq 0 ]
}

@test "respawn: a killed instance restarts after the delay and is given up after the retry count" {
	run device '
		# retry 2: two restarts after the first run, then it is given up
		vesk call service set "{\"name\":\"crashy\",\"instances\":{\"main\":{\"command\":[\"/bin/sh\",\"-c\",\"echo x >> /tmp/starts; exec sleep 1000\"],\"respawn\":[\"3600\",\"2\",\"2\"]}}}"
		wait_until "[ \$(lines /tmp/starts) -eq 1 ] && [ -n \"\$(pid_of crashy main)\" ]"
		kill $(pid_of crashy main)
		# once tevad has seen the end, the restart waits out the delay
		wait_until "[ -z \"\$(pid_of crashy main)\" ]"
		echo "right after the kill: $(lines /tmp/starts)"
		wait_until "[ \$(lines /tmp/starts) -eq 2 ] && [ -n \"\$(pid_of crashy main)\" ]"
		kill $(pid_of crashy main)
		wait_until "[ \$(lines /tmp/starts) -eq 3 ] && [ -n \"\$(pid_of crashy main)\" ]"
		kill $(pid_of crashy main)
		sleep 3
		echo "starts: $(lines /tmp/starts)"
		vesk call service list "{\"name\":\"crashy\"}" | jq -c ".crashy.instances.main | {running, crashes}"'
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -qx "right after the kill: 1"
	echo "$output" | grep -qx "starts: 3"
	echo "$output" | grep -qx '{"running":false,"crashes":3}'
}

@test "triggers: several config.change events within the delay give one reload, after the delay" {
	run device '
		vesk call service set "{\"name\":\"trig\",\"script\":\"/etc/init.d/trig\",\"triggers\":[[\"config.change\",[\"if\",[\"eq\",\"package\",\"trig\"],[\"run_script\",\"/etc/init.d/trig\",\"reload\"]],3000]],\"instances\":{\"i\":{\"command\":[\"/bin/sleep\",\"1000\"]}}}"
		dalk set trig.main.value=2 && dalk commit trig
		vesk call service event "{\"type\":\"config.change\",\"data\":{\"package\":\"trig\"}}"
		vesk call service event "{\"type\":\"config.change\",\"data\":{\"package\":\"other\"}}"
		vesk call service event "{\"type\":\"config.change\",\"data\":{\"package\":\"trig\"}}"
		vesk call service event "{\"type\":\"config.change\",\"data\":{\"package\":\"trig\"}}"
		echo "at once: $(lines /tmp/trig.reloads)"
		wait_until "[ \$(lines /tmp/trig.reloads) -ge 1 ]"
		sleep 3.5
		echo "after the delay: $(lines /tmp/trig.reloads)"
		vesk call service event "{\"type\":\"config.change\",\"data\":{\"package\":\"trig\"}}"
		wait_until "[ \$(lines /tmp/trig.reloads) -ge 2 ]"
		echo "after another change: $(lines /tmp/trig.reloads)"'
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -qx "at once: 0"
	echo "$output" | grep -qx "after the delay: 1"
	echo "$output" | grep -qx "after another change: 2"
}

@test "triggers: a reload that hangs is ended with its children and its lock, and the next one runs" {
	run device '
		vesk call service set "{\"name\":\"hang\",\"script\":\"/etc/init.d/hang\",\"triggers\":[[\"config.change\",[\"if\",[\"eq\",\"package\",\"hang\"],[\"run_script\",\"/etc/init.d/hang\",\"reload\"]],100]],\"instances\":{\"i\":{\"command\":[\"/bin/sleep\",\"1000\"]}}}"
		vesk call service event "{\"type\":\"config.change\",\"data\":{\"package\":\"hang\"}}"
		wait_until "[ -e /tmp/hang.first ]"
		vesk call service event "{\"type\":\"config.change\",\"data\":{\"package\":\"hang\"}}"
		# the hung run has its time, then the later one needs the lock
		wait_until "grep -qs later /tmp/hang.log" 1800
		for p in /proc/[0-9]*; do tr "\\0" " " < $p/cmdline 2>/dev/null; echo; done |
			grep -c "^/bin/sleep 1001 $" || :'
	echo "$output"
	[ "$status" -eq 0 ]
	# the hung run's child went with it
	[ "${lines[${#lines[@]}-1]}" = 0 ]
}

@test "watch: notifications of a watched object become trigger events" {
	local n="$BUILD_DIR/init/tevad/tests/tevad_test_notifier"
	run device "
		vesk call service set '{\"name\":\"trig\",\"instances\":{\"i\":{\"command\":[\"/bin/sleep\",\"1000\"],\"watch\":[\"network.interface\"],\"triggers\":[[\"interface.*\",[\"if\",[\"eq\",\"interface\",\"lan\"],[\"run_script\",\"/etc/init.d/trig\",\"reload\"]],100]]}}}'
		$n network.interface interface.update '{\"interface\":\"wan\"}'
		$n network.interface interface.update '{\"interface\":\"lan\"}'
		wait_until '[ \$(lines /tmp/trig.reloads) -ge 1 ]'
		sleep 1
		echo reloads: \$(lines /tmp/trig.reloads)"
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -qx "reloads: 1"
}

@test "reload: an unchanged description keeps the process, a changed file restarts it" {
	run device '
		echo one > /tmp/svc.conf
		desc="{\"name\":\"keep\",\"instances\":{\"i\":{\"command\":[\"/bin/sleep\",\"1000\"],\"file\":[\"/tmp/svc.conf\"]},\"j\":{\"command\":[\"/bin/sleep\",\"999\"]}}}"
		vesk call service set "$desc"
		wait_until "[ -n \"\$(pid_of keep i)\" ] && [ -n \"\$(pid_of keep j)\" ]"
		i1=$(pid_of keep i) j1=$(pid_of keep j)
		vesk call service set "$desc"
		sleep 0.3
		[ "$(pid_of keep i)" = "$i1" ] && echo "unchanged kept"
		echo two > /tmp/svc.conf
		vesk call service set "$desc"
		wait_until "[ -n \"\$(pid_of keep i)\" ] && [ \"\$(pid_of keep i)\" != $i1 ]"
		echo "changed restarted"
		[ "$(pid_of keep j)" = "$j1" ] && echo "other kept"
		kill -0 "$i1" 2>/dev/null || echo "old gone"'
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -qx "unchanged kept"
	echo "$output" | grep -qx "changed restarted"
	echo "$output" | grep -qx "other kept"
	echo "$output" | grep -qx "old gone"
}

@test "get_data: data of services and instances filtered by type" {
	run device '
		vesk call service set "{\"name\":\"fw1\",\"data\":{\"firewall\":[{\"type\":\"rule\",\"name\":\"a\"}],\"other\":{\"x\":1}},\"instances\":{\"i\":{\"command\":[\"/bin/sleep\",\"1000\"],\"data\":{\"firewall\":[{\"type\":\"redirect\",\"name\":\"b\"}]}}}}"
		vesk call service set "{\"name\":\"plain\",\"data\":{\"other\":{\"y\":2}},\"instances\":{\"i\":{\"command\":[\"/bin/sleep\",\"1000\"]}}}"
		vesk -S call service get_data "{\"type\":\"firewall\"}"
		vesk -S call service get_data "{\"name\":\"plain\"}"
		vesk -S call service get_data "{\"type\":\"firewall\",\"instance\":\"i\"}"'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$(echo "$output" | sed -n 1p | jq -cS .)" = '{"fw1":{"firewall":[{"name":"a","type":"rule"}],"i":{"firewall":[{"name":"b","type":"redirect"}]}}}' ]
	[ "$(echo "$output" | sed -n 2p | jq -cS .)" = '{"plain":{"other":{"y":2}}}' ]
	[ "$(echo "$output" | sed -n 3p | jq -cS .)" = '{"fw1":{"i":{"firewall":[{"name":"b","type":"redirect"}]}}}' ]
}

@test "signal: reaches only the named instance; a service that is not running gives status 4" {
	run device '
		cmd="trap \\\"echo hup >> /tmp/sig.\$WHO\\\" HUP; : > /tmp/ready.\$WHO; while :; do sleep 0.1; done"
		vesk call service set "{\"name\":\"sig\",\"instances\":{\"a\":{\"command\":[\"/bin/sh\",\"-c\",\"$cmd\"],\"env\":{\"WHO\":\"a\"}},\"b\":{\"command\":[\"/bin/sh\",\"-c\",\"$cmd\"],\"env\":{\"WHO\":\"b\"}}}}"
		wait_until "[ -f /tmp/ready.a ] && [ -f /tmp/ready.b ]"
		vesk call service signal "{\"name\":\"sig\",\"instance\":\"b\",\"signal\":1}"
		wait_until "[ -f /tmp/sig.b ]"
		sleep 0.3
		[ -f /tmp/sig.a ] || echo "a untouched"
		vesk call service signal "{\"name\":\"sig\"}"
		wait_until "[ -f /tmp/sig.a ] && [ \$(lines /tmp/sig.b) -ge 2 ]"
		echo "all: $(cat /tmp/sig.a /tmp/sig.b | wc -l)"
		vesk call service signal "{\"name\":\"nothing\",\"signal\":1}"
		echo "missing: $?"
		vesk call service delete "{\"name\":\"sig\"}"
		vesk call service signal "{\"name\":\"sig\"}"
		echo "deleted: $?"'
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -qx "a untouched"
	echo "$output" | grep -qx "all: 3"
	echo "$output" | grep -qx "missing: 4"
	echo "$output" | grep -qx "deleted: 4"
}

@test "hotplug: hotplug.ntp call runs the family's scripts in name order with the environment" {
	run device '
		vesk call hotplug.ntp call "{\"env\":[\"ACTION=stratum\",\"stratum=3\",\"LD_PRELOAD=/nonexistent.so\"]}"
		wait_until "[ \$(lines /tmp/ntp.log) -eq 2 ]"
		cat /tmp/ntp.log
		vesk call hotplug.ntp call "{\"env\":[5]}"
		echo "bad env: $?"'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$(echo "$output" | grep ACTION)" = "10-first ACTION=stratum stratum=3 functions=config_load
20-second ACTION=stratum stratum=3 functions=config_load" ]
	echo "$output" | grep -qx "bad env: 2"
}

@test "buttons: a press runs the script, its exit status sets the timeout run; a release cancels it" {
	run device '
		sim-uevent ACTION=pressed SUBSYSTEM=button BUTTON=reset
		wait_until "grep -qs timeout /tmp/button.log"
		cat /tmp/button.log; : > /tmp/button.log
		# time enough for the release to come before the timeout
		echo 3 > /tmp/button.seconds
		sim-uevent ACTION=pressed SUBSYSTEM=button BUTTON=reset
		wait_until "grep -qs pressed /tmp/button.log"
		sim-uevent ACTION=released SUBSYSTEM=button BUTTON=reset SEEN=0
		wait_until "grep -qs released /tmp/button.log"
		sleep 4
		cat /tmp/button.log'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "pressed reset 
timeout reset 1
pressed reset 
released reset 0" ]
}

@test "service names: only those an init script can have are taken, for services and instances" {
	run device '
		name() { printf "%${1}s" "" | tr " " a; }
		inst() { printf "\"%s\":{\"command\":[\"/bin/sleep\",\"1000\"]}" "$1"; }
		set_svc() {
			vesk call service set "{\"name\":\"$1\",\"instances\":{$(inst i)}}" >/dev/null 2>&1
			echo "$?"
		}
		before=$(vesk call service list | jq -r "keys[]")
		bad="" st=""
		for n in "" " " "*" "a\\nb" "$(name 5000)" "$(name 245)" "." ".." "a/b" "-x" "a b" "a:b"; do
			st="$st$(set_svc "$n")"
			bad="$bad$(inst "$n"),"
		done
		echo "$st"
		set_svc "ok_name-1.2" && set_svc "$(name 244)"
		vesk call service set "{\"name\":\"many\",\"instances\":{$bad$(inst wlan0-1.cfg)}}" || echo failed
		vesk call service list | jq -r "keys[]" | grep -vxF "$before"
		vesk call service list "{\"name\":\"many\"}" | jq -r ".many.instances | keys[]"'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = 222222222222 ]
	[ "${lines[1]}" = 0 ] && [ "${lines[2]}" = 0 ]
	[ "${lines[3]}" = "$(printf "%244s" "" | tr " " a)" ]
	[ "${lines[4]}" = many ]
	[ "${lines[5]}" = "ok_name-1.2" ]
	[ "${lines[6]}" = "wlan0-1.cfg" ]
	[ "${#lines[@]}" -eq 7 ]
}

@test "shutdown: SIGTERM to process 1 runs the stop links in order, then ends every process" {
	local log="$ROOT/shutdown.log"
	run device "
		for l in K20second K10first; do ln -s /etc/rc.d/S10first /etc/rc.d/\$l; done
		vesk call service set '{\"name\":\"stay\",\"instances\":{\"i\":{\"command\":[\"/bin/sleep\",\"1000\"],\"respawn\":[]}}}'
		RC_LOG=$log; export RC_LOG
		sed -i 's|\\\${RC_LOG:-/tmp/rc.log}|$log|' /etc/rc.d/S10first
		kill -TERM 1
		sleep 30"
	echo "$output"
	cat "$log"
	[ "$(cat "$log")" = "K10first shutdown start
K10first shutdown end
K20second shutdown start
K20second shutdown end" ]
}
