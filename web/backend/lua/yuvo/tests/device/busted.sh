#!/bin/sh
# busted <dir> inside a device, the natives' sanitizer runtimes preloaded.
exec env LD_PRELOAD="${SANITIZE_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 \
	busted --lua=lua5.1 --pattern=_test --output=plainTerminal "$1"
