#!/bin/sh
# polvex against iw on the simulated radios: the time of `polvex wlan0
# info` against `iw dev wlan0 info` plus `iw dev wlan0 station dump`, whole
# processes, best of a few runs each, and the netlink requests one info
# block takes. Goal: at most iw's time for the same facts.
# Usage: run.sh [--smoke] <image root> <rounds program>; --smoke runs once.
set -eu
runs=20
if [ "${1-}" = --smoke ]; then
	runs=1
	shift
fi
root=$(cd "${1:?give the staged image root}" && pwd)
rounds=$(readlink -f "${2:?give the rounds program}")
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(dirname "$root")
work=$(mktemp -d "$build/bench-polvex.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat > "$work/inside.sh" <<SH
set -eu
lib=$build/sim/radio/libradiosim.so
pre=\$(ldd "\$lib" | awk '\$1 ~ /^lib(asan|ubsan)\\.so/ { printf "%s:", \$3 }')\$lib
iw phy phy0 interface add wlan0 type __ap
iw dev wlan0 set channel 6 HT20
cp "$top/wireless/polvex/tests/fixtures/hostapd-phy0.conf" /var/run/hostapd-phy0.conf
export ASAN_OPTIONS=detect_leaks=0
requests=\$(LD_PRELOAD="\$pre" "$rounds" wlan0 2>&1 >/dev/null)
LD_PRELOAD="\$pre" /usr/bin/python3 - "\$requests" <<'PY'
import subprocess, sys, time
def best(cmds):
    t = None
    for _ in range($runs):
        s = time.perf_counter()
        for c in cmds:
            subprocess.run(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        d = time.perf_counter() - s
        t = d if t is None or d < t else t
    return int(t * 1e6)
ours = best([["/usr/bin/polvex", "wlan0", "info"]])
peer = best([["/.sim/radio/iw", "dev", "wlan0", "info"],
             ["/.sim/radio/iw", "dev", "wlan0", "station", "dump"]])
print(ours, peer, sys.argv[1])
PY
SH
# shellcheck disable=SC2046 # three numbers, split on purpose
set -- $("$top/sim/device" --root "$root" run -- /bin/sh "$work/inside.sh")
ours=$1 peer=$2 requests=$3
echo "build: ${BENCH_BUILD:-unknown}"
echo "iw dev wlan0 info + station dump: ${peer} us"
echo "polvex wlan0 info: ${ours} us (${requests} netlink requests)"
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "ratio polvex/iw: %.2f (goal: at most 1)\n", o / p }'
