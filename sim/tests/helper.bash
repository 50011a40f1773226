# Shared set-up of the sandbox tests: a tiny staged root of our own, so the
# tests do not depend on what the other subsystems install.

SIM=${SOURCE_DIR:-$(cd "$BATS_TEST_DIRNAME/../.." && pwd)}/sim/device

require_root() {
	[ "$(id -u)" = 0 ] || skip "the device sandbox needs root"
}

# make_root <dir>: a small image: files under /usr, /sbin, /lib, /etc and
# /www, a Lua module and an init script
make_root() {
	local r=$1
	mkdir -p "$r/usr/bin" "$r/sbin" "$r/lib/functions" "$r/etc/config" "$r/etc/init.d" \
		"$r/usr/lib/lua/vtest/pkg" "$r/www"
	printf '#!/bin/sh\necho probe-ok\n' > "$r/usr/bin/vt-probe"
	printf '#!/bin/sh\necho sbin-ok\n' > "$r/sbin/vt-tool"
	chmod 0755 "$r/usr/bin/vt-probe" "$r/sbin/vt-tool"
	echo 'vt_lib=1' > "$r/lib/functions/vt.sh"
	printf "config system\n\toption hostname 'vt'\n" > "$r/etc/config/system"
	echo image-hostname > "$r/etc/hostname"
	echo '<p>vt</p>' > "$r/www/index.html"
	echo 'return { answer = 42 }' > "$r/usr/lib/lua/vtest/mod.lua"
	echo 'return { name = "pkg" }' > "$r/usr/lib/lua/vtest/pkg/init.lua"
}

# The set-up a test file gets unless it defines its own: one small image
# for the whole file in $ROOT, and every test needs root.
setup_file() {
	export ROOT="$BATS_FILE_TMPDIR/root"
	make_root "$ROOT"
}

setup() {
	require_root
}

# a fake service manager: runs the start links, then idles as process 1
make_init() {
	local r=$1
	mkdir -p "$r/etc/rc.d"
	cat > "$r/sbin/init" <<-'INIT'
	#!/bin/sh
	trap 'for s in /etc/rc.d/K*; do [ -x "$s" ] && "$s" shutdown; done; exit 0' TERM
	for s in /etc/rc.d/S*; do "$s" boot; done
	echo "vt-init: done" > /dev/console
	while :; do sleep 1; done
	INIT
	chmod 0755 "$r/sbin/init"
	printf '#!/bin/sh\n[ "$1" = boot ] && echo started > /tmp/vt-service\n' > "$r/etc/init.d/vt-service"
	chmod 0755 "$r/etc/init.d/vt-service"
	ln -s ../init.d/vt-service "$r/etc/rc.d/S50vt-service"
}

# leftovers <name>: prints whatever a device of that name left on the host
leftovers() {
	ip netns list | grep -- "vsim-$1-" || :
	[ ! -e "/run/vsim/$1" ] || echo "state dir /run/vsim/$1"
	grep -- "vsim-$1-\|/run/vsim/$1" /proc/self/mountinfo || :
}

# wait_until <tries> <command...>: polls a condition every 0.1 s
wait_until() {
	local n=$1
	shift
	while ! "$@"; do
		n=$((n - 1))
		[ "$n" -gt 0 ] || return 1
		sleep 0.1
	done
}

# own_child <pid>: the process is still a child of this shell. A pid the
# test has waited for (or that bash reaped when it ended) may by now belong
# to a process of another test: with pids wrapping every few seconds on a
# busy machine, a signal to it could end someone else's device.
own_child() {
	local s
	{ read -r s < "/proc/$1/stat"; } 2>/dev/null || return 1
	s=${s##*) }
	s=${s#* }
	[ "${s%% *}" = "$BASHPID" ]
}

# Devices a test starts in the background go into BG_DEVICES, so that a
# failing test still ends them.
teardown() {
	local p
	for p in ${BG_DEVICES:-}; do
		own_child "$p" || continue
		kill -TERM "$p" 2>/dev/null || :
		wait "$p" 2>/dev/null || :
	done
	BG_DEVICES=""
}
