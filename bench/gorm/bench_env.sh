# shellcheck shell=sh disable=SC2034
# What run.sh and reload.sh share, sourced after their own options: the
# image root ($1 or $IMAGE_ROOT), the source tree, the build line, the
# timer, and a work folder removed on exit. Needs $here.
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
