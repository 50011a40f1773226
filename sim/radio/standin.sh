#!/bin/sh
# Puts the simulated radios into a fresh device: the image's view of
# /sys/class/ieee80211 and of the radios' device directories, this board's
# radio as phy0, and Debian's iw run with the nl80211 stand-in preloaded.
# Tests add the other fixtures with sim-add-phy <fixture>. SIM_ROOT is the
# staged root; the stand-in is built beside it, in <build>/sim/radio.
set -eu

[ -n "${SIM_ROOT-}" ] || exit 0
lib="$(dirname "$SIM_ROOT")/sim/radio/libradiosim.so"
bin=/usr/sbin/iw
[ -f "$lib" ] && [ -x "$bin" ] || exit 0
. "$SIM_DIR/lib/standin.sh"

# The radios' device directories live below /sys/devices/platform, which
# becomes a tmpfs with the kernel's own entries bound back.
real=/.sim/radio/platform
mkdir -p "$real"
if [ -d /sys/devices/platform ]; then
	mount --bind /sys/devices/platform "$real"
	mount -t tmpfs -o mode=0755 sysplatform /sys/devices/platform
	for e in "$real"/*; do
		[ -d "$e" ] || continue
		[ -L "$e" ] && continue
		mkdir "/sys/devices/platform/${e##*/}"
		mount --bind "$e" "/sys/devices/platform/${e##*/}"
	done
else
	mkdir -p /sys/devices/platform 2>/dev/null ||
		mount -t tmpfs -o mode=0755 sysplatform /sys/devices/platform
fi
standin_sys_class ieee80211 >/dev/null

mkdir -p /.sim/radio
cp "$bin" /.sim/radio/iw
# A sanitized build needs its runtimes ahead of any preloaded library.
preload=
for rt in $(ldd "$lib" | awk '$1 ~ /^lib(asan|ubsan)\.so/ { print $3 }'); do
	preload="$preload$rt:"
done
preload="$preload$lib"
cat > "$bin" <<WRAP
#!/bin/sh
LD_PRELOAD='$preload' exec /.sim/radio/iw "\$@"
WRAP
chmod 0755 "$bin"
ln -sf "$SIM_DIR/radio/add-phy" /usr/bin/sim-add-phy

"$SIM_DIR/radio/add-phy" --no-uevent qca9560 >/dev/null
