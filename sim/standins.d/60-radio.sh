#!/bin/sh
# The simulated radios (sim/radio).
exec /bin/sh "$SIM_DIR/radio/standin.sh"
