#!/bin/sh
# Runs inside a booted device (see plugin_bench.sh): the exec plug-in's
# getLocaltime through wemp against a bare lua5.1 start, timed by
# plugin_bench.lua in one run.
set -u
src=$1
rounds=$2
build=$3
fail() { echo "FAIL $*" >&2; exit 1; }

# Started as the tests start it.
. "$src/web/backend/libexec/wemp/tests/device/plugin.sh"
plugin_start "$src/web/backend/libexec/wemp/tests/device"
LD_PRELOAD="${SANITIZE_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 \
	lua5.1 "$src/bench/web-backend/plugin_bench.lua" "$rounds" "$build"
