#!/bin/sh
# gorm reload of 1000 rules against iptables-legacy-restore of the same
# tables, and the reload's blackout: datagrams of a 2 ms flow through the
# firewall lost during one reload. One run inside a device sandbox.
# Usage: reload.sh [--smoke] [<image root>]   (default: $IMAGE_ROOT)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
size=1000
if [ "${1-}" = --smoke ]; then
	size=20
	shift
fi
# shellcheck source=bench/gorm/bench_env.sh
. "$here/bench_env.sh"
"$source_dir/sim/device" --root "$root" run -- /bin/sh "$here/device_reload.sh" "$timer" "$work" "$size"
