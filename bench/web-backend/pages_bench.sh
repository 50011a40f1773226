#!/bin/sh
# Boots the staged image and runs pages_device.sh in it (needs root, like
# every device test). Usage: pages_bench.sh [rounds]; IMAGE_ROOT, SOURCE_DIR,
# BENCH_BUILD and SANITIZE_PRELOAD come from the bench target.
set -eu
src=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
exec "$src/sim/device" --root "${IMAGE_ROOT:-$src/build/root}" --lan-addr 192.168.1.100/24 boot -- \
	env SANITIZE_PRELOAD="${SANITIZE_PRELOAD:-}" /bin/sh "$src/bench/web-backend/pages_device.sh" \
	"$src" "${1:-50}" "${BENCH_BUILD:-unknown}"
