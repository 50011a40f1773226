# Helpers for the stand-ins of missing hardware. The hooks in
# sim/standins.d/*.sh run inside a fresh device, after its file systems are
# mounted and before the command or /sbin/init starts; they may source this
# file from "$SIM_DIR/lib/standin.sh".

# standin_sys_class <class>: makes /sys/class/<class> a writable, empty
# directory for a stand-in's tree and prints its path. The first call puts a
# tmpfs over the device's /sys/class and binds every real class directory
# back (kept under /.sim/sysclass), so net, leds and the rest stay the
# kernel's; a real class of the same name is replaced.
standin_sys_class() {
	local cls="$1" real=/.sim/sysclass e
	case $cls in ''|*/*|.|..) echo "standin_sys_class: bad class '$cls'" >&2; return 1 ;; esac
	if ! awk '$2 == "/sys/class" && $3 == "tmpfs" { found = 1 } END { exit !found }' /proc/mounts; then
		mkdir -p "$real"
		mount --bind /sys/class "$real"
		mount -t tmpfs -o mode=0755 sysclass /sys/class
		for e in "$real"/*; do
			[ -d "$e" ] || continue
			mkdir "/sys/class/${e##*/}"
			mount --bind "$e" "/sys/class/${e##*/}"
		done
	fi
	if awk -v p="/sys/class/$cls" '$2 == p { found = 1 } END { exit !found }' /proc/mounts; then
		umount "/sys/class/$cls"
	fi
	mkdir -p "/sys/class/$cls"
	echo "/sys/class/$cls"
}
