#!/bin/sh
# A stand-in hook as the radio stand-in would write one.
set -eu
. "$SIM_DIR/lib/standin.sh"
d=$(standin_sys_class ieee80211)
mkdir "$d/phy0"
echo "phy0 of $SIM_NAME" > "$d/phy0/name"
