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
root=${1:-${IMAGE_ROOT:?give the staged image root}}
source_dir=${SOURCE_DIR:-$(cd "$here/../.." && pwd)}
if ldd "$root/sbin/gorm" 2>/dev/null | grep -q libasan; then
	echo "build: sanitized (ASan+UBSan), ${BUILD_TYPE:-default} build type"
else
	echo "build: ${BUILD_TYPE:-default} build type"
fi
timer=${GORM_BENCH_TIME:-${BUILD_DIR:-$source_dir/build}/bench/gorm/gorm-bench-time}
work=$(mktemp -d -p "${BUILD_DIR:-$source_dir}" gorm-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$source_dir/sim/device" --root "$root" run -- /bin/sh "$here/device_reload.sh" "$timer" "$work" "$size"
