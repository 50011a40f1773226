# Runs the generator in a fresh device of the sandbox, with a bus command
# that records the notifications. iw is Debian's, on the simulated radios
# (phy0 this board's, phy1 the 5 GHz 802.11ac one, phy2 the 6 GHz 802.11ax
# one), unless fake_iw replaced it.

common_setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	TESTS="$SOURCE_DIR/wireless/tests"
	T=$(mktemp -d "$BUILD_DIR/wireless-test.XXXXXX")
	mkdir "$T/bin"
	cat > "$T/bin/vesk" <<'SH'
#!/bin/sh
printf '%s\n' "$*" >> "$T/calls"
SH
	chmod 0755 "$T/bin/vesk"
	IW_FIXTURES=
}

# fake_iw <dir>: iw phy <phy> info prints <dir>/iw-<phy>.txt
fake_iw() {
	IW_FIXTURES=$1
	cat > "$T/bin/iw" <<'SH'
#!/bin/sh
[ "$1" = phy ] && [ "$3" = info ] && exec cat "$IW_FIXTURES/iw-$2.txt"
exit 1
SH
	chmod 0755 "$T/bin/iw"
}

common_teardown() {
	rm -rf "$T"
}

# dev <command>...: the command in a device, with the test's bin first
dev() {
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- \
		env PATH="$T/bin:/usr/sbin:/usr/bin:/sbin:/bin" T="$T" IW_FIXTURES="$IW_FIXTURES" \
		DALK_CONFIG_DIR="${DALK_CONFIG_DIR-}" "$@"
}

# generate <case dir> <output dir>: the files the generator writes
generate() {
	dev /bin/sh "$TESTS/harness.sh" "$1" "$2"
}

