#!/usr/bin/env bats
# /etc/rc.common in the staged image: links, actions, the service
# description of a managed script, the bus calls and the per-service lock.
# The bus is a recording stand-in for the vesk command.

setup() {
	W="$BATS_TEST_TMPDIR/w"
	K="$BATS_TEST_TMPDIR/k"
	mkdir -p "$W" "$K/bin" "$K/log"
	cp "$BATS_TEST_DIRNAME/fixtures/vesk" "$K/bin/vesk"
	cp "$BATS_TEST_DIRNAME"/fixtures/demo-* "$K/"
}

# dev <script>: runs a script in the image (as a device would, with
# /bin/sh busybox ash), with the stand-in bus first on PATH
dev() {
	printf '%s\n' "$1" > "$K/run"
	"$BATS_TEST_DIRNAME/../../../base/tests/image-ns" "$W" "$K" \
		env PATH="$K/bin:/usr/sbin:/usr/bin:/sbin:/bin" VESK_LOG="$K/log" sh -e "$K/run"
}

# calls: the recorded bus calls, one "object.method message" line each
calls() {
	local f
	for f in $(cd "$K/log" && ls [0-9]* 2>/dev/null | sort -n); do
		printf '%s %s\n' "${f#*.}" "$(jq -c . "$K/log/$f" 2>/dev/null || cat "$K/log/$f")"
	done
}

plain_script() {
	cat > "$K/demo" <<-'EOF'
		#!/bin/sh /etc/rc.common
		START=19
		STOP=50
		EXTRA_COMMANDS="extra"
		EXTRA_HELP="	extra	An extra command"
		start() { echo "start $name [$*]"; }
		stop() { echo "stop $name [$*]"; }
		extra() { echo "extra [$*]"; }
		own_action() { echo "own [$*]"; }
	EOF
}

@test "enable, disable and enabled handle the links in /etc/rc.d" {
	plain_script
	printf '#!/bin/sh /etc/rc.common\nstart() { :; }\n' > "$K/nostart"
	run dev "
		install -m 0755 $K/demo /etc/init.d/demo
		install -m 0755 $K/nostart /etc/init.d/nostart
		/etc/init.d/demo enabled || echo disabled
		/etc/init.d/demo enable
		/etc/init.d/demo enable
		ls /etc/rc.d | grep demo
		readlink /etc/rc.d/S19demo
		/etc/init.d/demo enabled && echo enabled
		chmod -x /etc/init.d/demo
		sh /etc/rc.common /etc/init.d/demo enabled || echo 'not executable'
		chmod +x /etc/init.d/demo
		sed -i 's/^START=19/START=20/' /etc/init.d/demo
		/etc/init.d/demo enable
		ls /etc/rc.d | grep demo
		/etc/init.d/demo disable
		ls /etc/rc.d | grep -c demo || :
		/etc/init.d/demo enabled || echo disabled
		/etc/init.d/nostart enable || echo 'no start order'
		ls /etc/rc.d | grep -c nostart || :"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-EOF
		disabled
		K50demo
		S19demo
		../init.d/demo
		enabled
		not executable
		K50demo
		S20demo
		0
		disabled
		no start order
		0
	EOF
}

@test "actions, extra commands, own functions, help, runs from a link" {
	plain_script
	run dev "
		install -m 0755 $K/demo /etc/init.d/demo
		/etc/init.d/demo enable
		/etc/init.d/demo start a 'b c'
		/etc/init.d/demo restart x
		/etc/init.d/demo reload
		/etc/init.d/demo boot
		/etc/init.d/demo shutdown
		/etc/init.d/demo extra 1
		/etc/init.d/demo own_action 2
		/etc/rc.d/S19demo boot
		ln -s /etc/init.d/demo /etc/init.d/alias
		/etc/init.d/alias start
		/etc/init.d/demo config_load 2>&1 | head -n 1
		/etc/init.d/demo nosuch 2>/dev/null || echo help=\$?
		/etc/init.d/demo 2>&1 | grep -c -e extra -e running || :
		env -i /etc/init.d/demo start empty-env"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-EOF
		start demo [a b c]
		stop demo [x]
		start demo [x]
		stop demo []
		start demo []
		start demo []
		stop demo []
		extra [1]
		own [2]
		start demo []
		start alias []
		Syntax: /etc/init.d/demo [command]
		help=1
		1
		start demo [empty-env]
	EOF
}

@test "a managed script sends the exact service description" {
	run dev "
		install -m 0755 $K/demo-managed /etc/init.d/demo
		/etc/init.d/demo start"
	[ "$status" -eq 0 ]
	[ -z "$output" ]
	[ "$(calls | wc -l)" -eq 1 ]
	msg=$(cat "$K/log/1.service.set")
	diff -u <(jq -S . "$K/demo-managed.json") <(printf '%s' "$msg" | jq -S .)
	[ ! -e /tmp/never ]
}

@test "stop, reload, restart and signals call the service manager" {
	sed 's/^USE_TEVAD=1/USE_TEVAD=1\nstop_service() { echo "stop_service [$*]"; }/' \
		"$K/demo-managed" > "$K/demo"
	printf '#!/bin/sh /etc/rc.common\nUSE_TEVAD=1\nreload_service() { tevad_send_signal other; }\n' > "$K/other"
	cat > "$K/resend" <<-'EOF'
		#!/bin/sh /etc/rc.common
		USE_TEVAD=1
		start_service() { tevad_open_instance; tevad_set_param command /bin/true; tevad_close_instance; }
		reload_service() { rc_tevad start; }
		service_triggers() { tevad_add_reload_trigger resend; }
	EOF
	run dev "
		install -m 0755 $K/demo /etc/init.d/demo
		install -m 0755 $K/other /etc/init.d/other
		. /lib/functions/tevad.sh
		/etc/init.d/demo stop
		/etc/init.d/demo stop second
		/etc/init.d/demo reload
		/etc/init.d/demo restart
		/etc/init.d/other reload
		install -m 0755 $K/resend /etc/init.d/resend
		/etc/init.d/resend reload
		tevad_send_signal dnsmasq '*' HUP
		tevad_send_signal dnsmasq cfg01 SIGINT
		tevad_send_signal dnsmasq cfg01 15
		tevad_send_signal dnsmasq main NOSUCHSIGNAL || echo bad-signal
		echo 4 > $K/log/rc
		tevad_send_signal telsid || echo not-running=\$?
		/etc/init.d/demo stop || echo stop-failed"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-EOF
		stop_service []
		stop_service [second]
		stop_service []
		bad-signal
		not-running=4
		stop_service []
	EOF
	calls | sed 's/^\(service.set\) .*/\1 .../' > "$BATS_TEST_TMPDIR/calls"
	diff -u - "$BATS_TEST_TMPDIR/calls" <<-'EOF'
		service.delete {"name":"demo"}
		service.delete {"name":"demo","instance":"second"}
		service.set ...
		service.delete {"name":"demo"}
		service.set ...
		service.signal {"name":"other"}
		service.set ...
		service.signal {"name":"dnsmasq","signal":1}
		service.signal {"name":"dnsmasq","instance":"cfg01","signal":2}
		service.signal {"name":"dnsmasq","instance":"cfg01","signal":15}
		service.signal {"name":"telsid"}
		service.delete {"name":"demo"}
	EOF
	# a description sent from within a reload is built once
	jq -e '.name == "resend" and (.instances | length) == 1 and (.triggers | length) == 1' \
		"$K/log/7.service.set"
	# a reload without reload_service sends the same description again
	diff <(jq -S . "$K/log/3.service.set") <(jq -S . "$K/demo-managed.json")
}

@test "running and status ask the service manager" {
	printf '#!/bin/sh /etc/rc.common\nUSE_TEVAD=1\n' > "$K/demo"
	run dev "
		install -m 0755 $K/demo /etc/init.d/demo
		/etc/init.d/demo running || echo no-service=\$?
		/etc/init.d/demo status || echo status=\$?
		echo '{\"demo\":{\"instances\":{\"a\":{\"running\":false},\"b\":{\"running\":true,\"pid\":12}}}}' > $K/log/list.json
		/etc/init.d/demo running && echo running
		/etc/init.d/demo running a || echo a-stopped
		/etc/init.d/demo status"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-EOF
		no-service=1
		not running
		status=3
		running
		a-stopped
		running
	EOF
	[ "$(jq -c . "$K/log/1.service.list")" = '{"name":"demo"}' ]
}

@test "runs of one managed service never overlap and release their lock" {
	cat > "$K/demo" <<-EOF
		#!/bin/sh /etc/rc.common
		USE_TEVAD=1
		start_service() {
			flock -n /var/lock/tevad_demo.lock true || echo "held" >> $K/order
			# a query of the own service takes no lock
			/etc/init.d/demo enabled || :
			echo "begin \$1" >> $K/order
			sleep 0.3
			echo "end \$1" >> $K/order
		}
	EOF
	run dev "
		install -m 0755 $K/demo /etc/init.d/demo
		/etc/init.d/demo start 1 & /etc/init.d/demo start 2 & /etc/init.d/demo start 3
		wait
		flock -n /var/lock/tevad_demo.lock true && echo free"
	[ "$status" -eq 0 ]
	[ "$output" = free ]
	sed 's/ [0-9]$//' "$K/order" | tr '\n' ' ' > "$K/shape"
	[ "$(cat "$K/shape")" = "held begin end held begin end held begin end " ]
	# each begin is followed by its own end
	[ "$(paste - - - < "$K/order" | awk '{ if ($3 != $5) print "overlap" }')" = "" ]
}
