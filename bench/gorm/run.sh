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
# shellcheck source=bench/gorm/bench_env.sh
. "$here/bench_env.sh"
# shellcheck disable=SC2086
"$source_dir/sim/device" --root "$root" run -- /bin/sh "$here/device_bench.sh" "$timer" "$work" $sizes
