#!/bin/sh
# Runs the busted files of run/ in a fresh device and those of boot/ in a
# booted one (after boot/setup.sh), with the sanitizer runtimes that the
# image's natives need.
set -u
here=$(cd "$(dirname "$0")" && pwd)
device="$SOURCE_DIR/sim/device"
pass="SANITIZE_PRELOAD=${SANITIZE_PRELOAD:-} BUILD_DIR=$BUILD_DIR"

st=0
# shellcheck disable=SC2086 # $pass holds the variables for env
"$device" --root "$IMAGE_ROOT" --lan-addr 192.0.2.2/24 --lan-addr 2001:db8::2/64 run -- \
	env $pass sh "$here/busted.sh" "$here/run" || st=1
# shellcheck disable=SC2086,SC2016
"$device" --root "$IMAGE_ROOT" boot -- \
	env $pass sh -c 'sh "$1/boot/setup.sh" && sh "$1/busted.sh" "$1/boot"' sh "$here" || st=1
exit $st
