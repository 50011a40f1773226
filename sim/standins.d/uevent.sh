# The uevent stand-in: /usr/bin/sim-uevent, so tests can press buttons and
# plug devices as the kernel would report them.
ln -sf "$SIM_DIR/uevent/sim-uevent" /usr/bin/sim-uevent
