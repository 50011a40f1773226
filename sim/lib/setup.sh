# The inside of a device: runs as process 1 of the device's new PID, mount,
# UTS and IPC namespaces, already in the device's network namespace, with the
# host's file systems still in view. It builds the device's root on tmpfs,
# enters it, runs the stand-in hooks, reports readiness and becomes the
# device's init.
#
# Layout of the root (a tmpfs of its own):
#   /usr, /etc     overlays: writable tmpfs layer, the staged image (its /bin,
#                  /sbin and /lib merged into /usr as on Debian), the
#                  sandbox's own layer, the host's directory
#   /bin /sbin /lib and the host's other lib* links point into /usr
#   other top-level entries of the image, copied (writable)
#   /tmp           a fresh tmpfs holding run/ and lock/; /var -> tmp,
#                  /run -> var/run
#   /dev           the host's, with a private /dev/shm and /dev/console
#   /proc, /sys    of the device's namespaces; /proc/sys is read-only except
#                  net/ and the UTS names
#   the host's top-level directory holding sim/ (e.g. /work), bound
#   /.sim          the sandbox's private state (not part of the image):
#                  name, console, netns/{lan,wan,dev}, booted, host.mnt
#                  (a link to the mount namespace of a process that holds
#                  the host's view)
#
# The sandbox layer holds /bin/sh (a busybox ash that searches PATH), the
# board's busybox commands as its applets (lib/applets), /usr/bin/sim-host,
# a link that puts /usr/lib/lua on Lua 5.1's default search path and the
# iptables alternatives on the legacy backend; the account files in the
# device's copy of the image are completed (lib/accounts.sh).

# setup_main <mode> <name> <staged root> <terminal or empty>
setup_main() {
	local mode="$1" name="$2" root="$3" tty="$4"
	local state="$SIM_RUN/$name" hostpid _
	# /proc is still the host's, so this is the pid the host sees
	read -r hostpid _ < /proc/self/stat
	echo "$hostpid" > "$state/pid1"
	exec 8> "$state/ready"
	# from here on the device's own pids (the holder of the host's view is
	# found by its pid inside the device)
	mount -t proc proc /proc

	local w="$state/w"
	mkdir "$w"
	mount -t tmpfs -o mode=0755 "vsim-$name" "$w"
	local r="$w/root" img="$w/img" sl="$w/sim"
	mkdir "$r"
	mount -t tmpfs -o mode=0755 "vsim-$name-root" "$r"
	mkdir -p "$r/.sim/netns" "$w/upper/usr" "$w/upper/etc" "$w/work/usr" "$w/work/etc"

	# Copies of the mounts of other devices' network namespaces would keep
	# those alive after their devices end.
	local f
	for f in /run/netns/*; do
		[ -e "$f" ] || continue
		case ${f##*/} in
		"vsim-$name-"*) ;;
		*) umount -l "$f" 2>/dev/null || : ;;
		esac
	done
	for f in lan wan dev; do
		: > "$r/.sim/netns/$f"
		mount --bind "/run/netns/vsim-$name-$f" "$r/.sim/netns/$f"
	done
	# The host's view of the file systems, for commands on the test hosts
	# started from inside the device.
	hold_host_view "$w" "$r"
	echo "$name" > "$r/.sim/name"

	setup_image "$root" "$img" "$r"
	setup_sandbox_layer "$mode" "$sl" "$img"

	mkdir "$r/usr" "$r/etc"
	mount -t overlay -o "lowerdir=$img/usr:$sl/usr:/usr,upperdir=$w/upper/usr,workdir=$w/work/usr" \
		"vsim-$name-usr" "$r/usr"
	mount -t overlay -o "lowerdir=$img/etc:$sl/etc:/etc,upperdir=$w/upper/etc,workdir=$w/work/etc" \
		"vsim-$name-etc" "$r/etc"

	setup_links "$r"
	setup_host_dirs "$r" "$root"

	mkdir -p "$r/dev" "$r/proc" "$r/sys" "$r/tmp"
	mount --rbind /dev "$r/dev"
	mount -t tmpfs -o mode=1777 shm "$r/dev/shm"
	if [ -n "$tty" ]; then
		mount --bind "$tty" "$r/dev/console"
	else
		: > "$r/.sim/console"
		mount --bind "$r/.sim/console" "$r/dev/console"
	fi
	mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
	mkdir -p "$r/tmp/run" "$r/tmp/lock"
	setup_host_dirs_volatile "$r"

	mkdir "$r/.sim/old"
	cd "$r" || exit 1
	pivot_root . .sim/old
	cd /
	mount -t proc proc /proc
	umount -l /.sim/old
	rmdir /.sim/old

	mount -t sysfs sysfs /sys
	# Kernel settings outside the network namespace and the host name are
	# the host's: keep the device from changing them.
	mount --bind /proc/sys /proc/sys
	mount --bind /proc/sys/net /proc/sys/net
	mount --bind /proc/sys/kernel/hostname /proc/sys/kernel/hostname
	mount --bind /proc/sys/kernel/domainname /proc/sys/kernel/domainname
	mount -o remount,bind,ro /proc/sys

	hostname "$name"
	[ "$mode" = boot ] || ip link set lo up

	setup_standins "$mode" "$name" "$root"

	echo "$hostpid" >&8
	exec 8>&-
	exec </dev/null >/dev/null
	if [ "$mode" = boot ]; then
		exec env -i HOME=/ TERM=linux /sbin/init 0<>/dev/console 1>&0 2>&0
	fi
	exec env -i PATH="$SIM_PATH" tini -- sleep infinity
}

# hold_host_view <work dir> <device root>: a process of the device keeps,
# in a mount namespace of its own, a copy of this one as it is before the
# device's root goes in place; /.sim/host.mnt links to that namespace. The
# holder ends with the device's PID namespace. (A bind of a new namespace's
# file made from in here, unshare --mount=FILE, is refused at random by
# kernels whose namespace ids do not follow creation order: such a bind is
# allowed only of a namespace newer than the caller's.)
hold_host_view() {
	local w="$1" r="$2" pid
	# named for what it does, in the device's process list
	ln -s "$(command -v sleep)" "$w/vsim-host-view"
	# the holder marks when its namespace exists, so that nothing mounted
	# from here on (nor pivot_root) reaches it
	# shellcheck disable=SC2016
	unshare --mount --propagation private -- \
		/bin/sh -c ': > "$1" && exec "$2" infinity' sh "$w/host-view" "$w/vsim-host-view" \
		</dev/null >/dev/null 2>&1 &
	pid=$!
	while [ ! -e "$w/host-view" ]; do
		alive "$pid" || { echo "sim/device: the holder of the host's view failed" >&2; exit 1; }
		sleep 0.01
	done
	rm -f "$w/host-view"
	ln -s "/proc/$pid/ns/mnt" "$r/.sim/host.mnt"
}

# setup_image <staged root> <layer dir> <device root>: the image's /usr and
# /etc layers, its /bin, /sbin and /lib merged into /usr; other top-level
# entries straight into the device's root
setup_image() {
	local root="$1" img="$2" r="$3" e n
	mkdir -p "$img/usr" "$img/etc"
	for n in bin sbin lib; do
		if [ ! -d "$root/$n" ] || [ -L "$root/$n" ]; then continue; fi
		mkdir -p "$img/usr/$n"
		cp -a "$root/$n/." "$img/usr/$n/"
	done
	[ -d "$root/usr" ] && cp -a "$root/usr/." "$img/usr/"
	[ -d "$root/etc" ] && cp -a "$root/etc/." "$img/etc/"
	for e in "$root"/* "$root"/.[!.]*; do
		[ -e "$e" ] || [ -L "$e" ] || continue
		n=${e##*/}
		case $n in
		usr|etc|bin|sbin|lib|var|tmp|run|dev|proc|sys|.sim) continue ;;
		esac
		cp -a "$e" "$r/$n"
	done
}

# setup_sandbox_layer <mode> <layer dir> <image layer dir>
setup_sandbox_layer() {
	local mode="$1" sl="$2" img="$3" t
	mkdir -p "$sl/usr/bin" "$sl/usr/libexec/sim" "$sl/usr/local/lib/lua" "$sl/etc/alternatives"
	# The device's shell searches PATH before its applets, as the device's
	# own does (scripts/deps keeps that busybox beside busybox-static's).
	install -m 0755 "$SIM_SHELL" "$sl/usr/libexec/sim/busybox"
	ln -s /usr/libexec/sim/busybox "$sl/usr/bin/sh"
	# Debian's lua5.1 searches /usr/local/lib/lua/5.1 for ?.lua, ?/init.lua
	# and ?.so, also with a cleared environment.
	ln -s /usr/lib/lua "$sl/usr/local/lib/lua/5.1"
	cat > "$sl/usr/bin/sim-host" <<-HOST
	#!/bin/sh
	# Runs a command on a test host of this device: sim-host lan|wan CMD...
	exec "$SIM_DIR/device" host "\$@"
	HOST
	chmod 0755 "$sl/usr/bin/sim-host"
	for t in iptables ip6tables; do
		ln -s "/usr/sbin/$t-legacy" "$sl/etc/alternatives/$t"
		ln -s "/usr/sbin/$t-legacy-save" "$sl/etc/alternatives/$t-save"
		ln -s "/usr/sbin/$t-legacy-restore" "$sl/etc/alternatives/$t-restore"
	done
	setup_applets "$sl" "$img"
	accounts_merge "$img/etc" "$sl/accounts"
	if [ "$mode" = boot ]; then
		# the last start link: the sandbox learns that booting has finished
		mkdir -p "$sl/etc/rc.d"
		cat > "$sl/etc/rc.d/S99zzzz-sim-booted" <<-'DONE'
		#!/bin/sh
		[ "$1" = boot ] && : > /.sim/booted
		exit 0
		DONE
		chmod 0755 "$sl/etc/rc.d/S99zzzz-sim-booted"
	fi
}

# setup_applets <layer dir> <image layer dir>: the commands the board's
# busybox provides (lib/applets) run as its applets, so that scripts cannot
# come to rely on options only Debian's programs have. The busybox kept by
# scripts/deps runs programs from PATH, as the device's does; busybox-static's
# (which runs its own applets first) gives only the applets that one lacks.
# Where the image has a program of the same name it stays the command; else
# Debian's is hidden wherever PATH would find it, /usr/bin or /usr/sbin.
setup_applets() {
	local sl="$1" img="$2" n d bb o
	mkdir -p "$sl/usr/sbin"
	{
		"$SIM_SHELL" --list-full | sed 's|^|kept |'
		/usr/bin/busybox --list-full | sed 's|^|static |'
	} | awk '
		FNR == NR { sub(/#.*/, ""); if (NF) want[$1] = 1; next }
		{ n = $2; sub(/.*\//, "", n); d = $2; sub(/\/[^\/]*$/, "", d) }
		!(n in want) || (n in done) { next }
		{ done[n] = 1; sub(/^usr\//, "", d); print $1, d, n }
	' "$SIM_DIR/lib/applets" - |
	while read -r bb d n; do
		if present "$img/usr/bin/$n" || present "$img/usr/sbin/$n"; then
			continue
		fi
		case $bb in
		kept) bb=/usr/libexec/sim/busybox ;;
		*) bb=/usr/bin/busybox ;;
		esac
		present "$sl/usr/$d/$n" || ln -s "$bb" "$sl/usr/$d/$n"
		case $d in bin) o=sbin ;; *) o=bin ;; esac
		if present "/usr/$o/$n" && ! present "$sl/usr/$o/$n"; then
			ln -s "$bb" "$sl/usr/$o/$n"
		fi
	done
}

# present <path>: a file or a link, dangling or not, stands at the path
present() {
	[ -e "$1" ] || [ -L "$1" ]
}

# setup_links <device root>: the merged /bin, /sbin, /lib and the host's
# other lib* links, /var, /run, and /root when the image has none
setup_links() {
	local r="$1" l
	ln -s usr/bin "$r/bin"
	ln -s usr/sbin "$r/sbin"
	ln -s usr/lib "$r/lib"
	for l in /lib32 /lib64 /libx32; do
		if [ -L "$l" ]; then
			ln -s "$(readlink "$l")" "$r$l"
		fi
	done
	ln -s tmp "$r/var"
	ln -s var/run "$r/run"
	[ -e "$r/root" ] || mkdir -m 0700 "$r/root"
}

# setup_host_dirs <device root> <staged root>: binds the host's top-level
# directories that hold the sandbox and the build, so tools, fixtures and
# sim-host keep their paths inside the device
setup_host_dirs() {
	local r="$1" p t
	for p in "$(dirname "$SIM_DIR")" "${BUILD_DIR:-}"; do
		[ -n "$p" ] || continue
		t=${p#/}
		t=${t%%/*}
		case $t in
		''|usr|etc|bin|sbin|lib|lib32|lib64|libx32|var|tmp|run|dev|proc|sys|root|.sim) continue ;;
		esac
		[ -e "$r/$t" ] && continue
		mkdir "$r/$t"
		mount --rbind "/$t" "$r/$t"
	done
}

# setup_host_dirs_volatile <device root>: a checkout or build below /tmp or
# /root (a fresh clone in CI, say) would be hidden by the device's own /tmp
# and /root; bind exactly those directories at their paths, once the
# device's /tmp is in place
setup_host_dirs_volatile() {
	local r="$1" p
	for p in "$(dirname "$SIM_DIR")" "${BUILD_DIR:-}"; do
		case $p in
		/tmp/?*|/root/?*) ;;
		*) continue ;;
		esac
		[ -d "$p" ] || continue
		mountpoint -q "$r$p" 2>/dev/null && continue
		mkdir -p "$r$p"
		mount --rbind "$p" "$r$p"
	done
}

# setup_standins <mode> <name> <staged root>: every hook of the stand-in
# directory, in name order, with the device's root in place
setup_standins() {
	local dir="${SIM_STANDINS_DIR:-$SIM_DIR/standins.d}" h
	for h in "$dir"/*.sh; do
		[ -f "$h" ] || continue
		env -i PATH="$SIM_PATH" SIM_DIR="$SIM_DIR" SIM_NAME="$2" SIM_MODE="$1" SIM_ROOT="$3" \
			/bin/sh "$h" || { echo "sim/device: stand-in ${h##*/} failed" >&2; exit 1; }
	done
}
