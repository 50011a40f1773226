#!/bin/sh
# Puts the simulated switch into a fresh device: the image's tremlic runs
# with the stand-in preloaded, which answers the generic netlink family
# "switch" from a state file under the device's /tmp. SIM_ROOT is the
# staged root; the stand-in is built beside it, in <build>/sim/switch.
set -eu

[ -n "${SIM_ROOT-}" ] || exit 0
lib="$(dirname "$SIM_ROOT")/sim/switch/libswitchsim.so"
bin=/usr/sbin/tremlic
# without the built stand-in or the command the device has no switch
[ -f "$lib" ] && [ -x "$bin" ] || exit 0
mkdir -p /.sim/switch
cp "$bin" /.sim/switch/tremlic

# A sanitized build needs its runtimes ahead of any preloaded library.
preload=
for rt in $(ldd /.sim/switch/tremlic | awk '$1 ~ /^lib(asan|ubsan)\.so/ { print $3 }'); do
	preload="$preload$rt:"
done
preload="$preload$lib"

cat > "$bin" <<WRAP
#!/bin/sh
LD_PRELOAD='$preload' exec /.sim/switch/tremlic "\$@"
WRAP
chmod 0755 "$bin"
