#!/bin/sh
# The generator against Debian's hostapd: the time to write the hostapd
# file of a radio with four access points (open with WPS, WPA2-PSK with
# fast transition and a station key, WPA2/WPA3 mixed with a MAC filter,
# enterprise with accounting and VLANs) and the processes it forks, against
# the time Debian's hostapd takes to read the file. Goals: at most 40
# processes per access point and at most 5 times hostapd's parse.
# Usage: run.sh [--smoke] [<image root>]   (default: $IMAGE_ROOT); --smoke
# runs once, only to show that the bench works.
set -eu
runs=5
if [ "${1-}" = --smoke ]; then
	runs=1
	shift
fi
root=${1:-${IMAGE_ROOT:?give the staged image root}}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(dirname "$root")
work=$(mktemp -d "$build/bench-wireless.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/vesk"
chmod 0755 "$work/bin/vesk"

cat > "$work/inside.sh" <<SH
set -eu
export PATH="$work/bin:\$PATH" ASAN_OPTIONS=detect_leaks=0
# the handler gets the setup message as its argument: so does gen.sh
json=\$(cat "$here/setup.json")
strace -f -qq -o "$work/trace" -e trace=fork,vfork,clone,clone3 sh "$here/gen.sh" "\$json" >/dev/null
forks=\$(grep -c -E '(fork|clone3?)\\(' "$work/trace" || true)
sed -E 's/^(radio_config_id|config_id|ht_coex|noscan|snoop_iface|ft_iface|vlan_no_bridge)=/#&/' \\
	/var/run/hostapd-phy0.conf > "$work/stock.conf"
# the best of a few runs of each: the handler's whole process, and
# hostapd reading the file (it then fails to find the radio)
/usr/bin/python3 - "\$forks" <<'PY'
import subprocess, sys, time
def best(cmd):
    t = None
    for _ in range($runs):
        s = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d = time.perf_counter() - s
        t = d if t is None or d < t else t
    return int(t * 1e6)
with open("$here/setup.json") as f:
    json = f.read()
ours = best(["sh", "$here/gen.sh", json])
peer = best(["/usr/sbin/hostapd", "$work/stock.conf"])
print(ours, sys.argv[1], peer)
PY
SH
# shellcheck disable=SC2046 # three numbers
set -- $("$top/sim/device" --root "$root" run -- /bin/sh "$work/inside.sh")
ours=$1 forks=$2 peer=$3
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[^=]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
sanitize=$(sed -n 's/^SANITIZE:[^=]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
echo "build type: ${BENCH_BUILD:-${type:-none}${sanitize:+, sanitizers $sanitize}}"
echo "hostapd reading the file: $peer us"
echo "generating the file (4 access points): $ours us, $forks processes ($((forks / 4)) per access point)"
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "ratio generator/hostapd: %.2f\n", o / p }'
