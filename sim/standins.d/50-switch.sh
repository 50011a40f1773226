#!/bin/sh
# The simulated AR8229 switch (sim/switch).
exec /bin/sh "$SIM_DIR/switch/standin.sh"
