#!/bin/sh
# Boots the staged image and runs plugin_device.sh in it (needs root, like
# every device test). Usage: plugin_bench.sh [rounds]; IMAGE_ROOT,
# SOURCE_DIR, BENCH_BUILD and SANITIZE_PRELOAD come from the bench target.
set -eu
src=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
exec "$src/sim/device" --root "${IMAGE_ROOT:-$src/build/root}" boot -- \
	env SANITIZE_PRELOAD="${SANITIZE_PRELOAD:-}" /bin/sh "$src/bench/web-backend/plugin_device.sh" \
	"$src" "${1:-100}" "${BENCH_BUILD:-unknown}"
