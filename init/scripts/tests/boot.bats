#!/usr/bin/env bats
# The boot-flow scripts in the staged image: /etc/init.d/boot with the
# run-once scripts and reload_config, rcS, done and sysfixtime.

setup() {
	W="$BATS_TEST_TMPDIR/w"
	K="$BATS_TEST_TMPDIR/k"
	mkdir -p "$W" "$K/bin" "$K/log"
	cp "$BATS_TEST_DIRNAME/fixtures/vesk" "$K/bin/vesk"
}

dev() {
	printf '%s\n' "$1" > "$K/run"
	"$BATS_TEST_DIRNAME/../../../base/tests/image-ns" "$W" "$K" \
		env PATH="$K/bin:/usr/sbin:/usr/bin:/sbin:/bin" VESK_LOG="$K/log" sh -e "$K/run"
}

@test "run-once scripts: sourced in order in subshells, deleted on success, store committed" {
	mkdir "$K/defaults"
	cat > "$K/defaults/10_stage" <<-'EOF'
		dalk set demo.main=demo
		dalk set demo.main.value="from run-once"
		leaked=1
		exit 0
	EOF
	cat > "$K/defaults/20_fails" <<-'EOF'
		echo "20 leaked=${leaked-no}"
		exit 3
	EOF
	cat > "$K/defaults/30-vars.sh" <<-'EOF'
		config_load demo
		config_get v main value
		echo "30 PKG_UPGRADE=$PKG_UPGRADE value=$v"
		false
		true
	EOF
	mkdir "$K/defaults/40_dir"
	run dev "
		mkdir -p /etc/config /etc/dalk-defaults
		: > /etc/config/demo
		cp -r $K/defaults/. /etc/dalk-defaults/
		/etc/init.d/boot boot
		ls /etc/dalk-defaults
		dalk get demo.main.value
		dalk changes | wc -l
		stat -c '%a' /tmp/.dalk
		ls -d /var/run /var/lock /var/state /tmp/resolv.conf.d
		grep -c ' demo$' /var/run/config.md5"
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-EOF
		20 leaked=no
		30 PKG_UPGRADE=0 value=from run-once
		20_fails
		40_dir
		from run-once
		0
		700
		/tmp/resolv.conf.d
		/var/lock
		/var/run
		/var/state
		1
	EOF
}

@test "reload_config raises config.change for changed packages only" {
	run dev "
		mkdir -p /etc/config
		echo \"config a 'x'\" > /etc/config/alpha
		echo \"config b 'y'\" > /etc/config/beta
		echo \"config c 'z'\" > /etc/config/gamma
		/sbin/reload_config
		ls $K/log | wc -l
		/sbin/reload_config
		ls $K/log | wc -l
		echo \"	option o '1'\" >> /etc/config/alpha
		rm /etc/config/beta
		echo \"config d 'w'\" > /etc/config/delta
		/sbin/reload_config"
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = 0 ]
	[ "${lines[1]}" = 0 ]
	for f in "$K"/log/[0-9]*; do
		jq -r '"\(.type) \(.data.package)"' "$f"
	done | sort > "$BATS_TEST_TMPDIR/events"
	diff -u - "$BATS_TEST_TMPDIR/events" <<-EOF
		config.change alpha
		config.change beta
		config.change delta
	EOF
}

@test "reload_config without the service manager reloads the tracked init scripts" {
	echo 10 > "$K/log/rc"
	cat > "$K/demo" <<-EOF
		#!/bin/sh /etc/rc.common
		START=50
		reload() { echo "reload \$name" >> $K/reloads; }
	EOF
	run dev "
		mkdir -p /etc/config
		install -m 0755 $K/demo /etc/init.d/demo
		install -m 0755 $K/demo /etc/init.d/disabled
		/etc/init.d/demo enable
		printf \"config alpha\\n\\toption init 'demo'\\nconfig alpha\\n\\toption init 'disabled'\\nconfig beta\\n\\toption init 'demo'\\n\" > /etc/config/dalktrack
		echo \"config a 'x'\" > /etc/config/alpha
		echo \"config b 'x'\" > /etc/config/beta
		/sbin/reload_config
		echo \"config a 'changed'\" > /etc/config/alpha
		/sbin/reload_config"
	[ "$status" -eq 0 ]
	[ "$(cat "$K/reloads")" = "reload demo" ]
}

@test "rcS runs the links in order with the action; done runs rc.local" {
	for n in a b c; do
		printf '#!/bin/sh\necho "%s $*" >> %s/order\n' "$n" "$K" > "$K/$n"
	done
	run dev "
		mkdir -p /etc/rc.d
		for n in a b c; do install -m 0755 $K/\$n /etc/init.d/\$n; done
		rm -f /etc/rc.d/*
		ln -s ../init.d/b /etc/rc.d/S20b
		ln -s ../init.d/a /etc/rc.d/S10a
		ln -s ../init.d/c /etc/rc.d/K05c
		ln -s ../init.d/a /etc/rc.d/K90a
		/etc/init.d/rcS S boot
		/etc/init.d/rcS K shutdown
		/etc/init.d/rcS X 2>/dev/null || echo bad=\$?
		echo 'echo local \"\$0\" >> $K/order' > /etc/rc.local
		/etc/init.d/done boot
		grep -c rcS /etc/inittab"
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = bad=1 ]
	[ "${lines[1]}" = 2 ]
	diff -u - "$K/order" <<-EOF
		a boot
		b boot
		c shutdown
		a shutdown
		local /etc/rc.local
	EOF
}

@test "sysfixtime restart saves the clock and reads it back, only with an RTC" {
	printf '#!/bin/sh\necho "hwclock $*" >> %s/hw\n' "$K" > "$K/hwclock"
	mkdir "$K/dev"
	touch "$K/dev/null" "$K/dev/rtc0"
	run dev "
		install -m 0755 $K/hwclock /sbin/hwclock
		/etc/init.d/sysfixtime restart
		[ -e $K/hw ] && echo 'ran without rtc'
		mount --bind /dev/null $K/dev/null
		mount --rbind $K/dev /dev
		/etc/init.d/sysfixtime restart
		rm /sbin/hwclock
		/etc/init.d/sysfixtime restart"
	[ "$status" -eq 0 ]
	[ -z "$output" ]
	[ "$(cat "$K/hw")" = "$(printf 'hwclock -w -u\nhwclock -s -u')" ]
}
