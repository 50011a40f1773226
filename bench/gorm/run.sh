#!/bin/sh
# gorm start against iptables-legacy-restore of the same rule set (the
# tables gorm made, saved), at about 100, 1000 and 5000 rules, each in a
# fresh network namespace of a device sandbox. One run; prints both times
# and the ratio (below 1 means gorm is faster).
# Usage: run.sh [--smoke] [<image root>]   (default: $IMAGE_ROOT)
# The timer gorm-bench-time is taken from $GORM_BENCH_TIME or the build.
# --smoke uses one tiny size, only to show the bench runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
sizes="100 1000 5000"
if [ "${1-}" = --smoke ]; then
	sizes=50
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
# shellcheck disable=SC2086
"$source_dir/sim/device" --root "$root" run -- /bin/sh "$here/device_bench.sh" "$timer" "$work" $sizes
