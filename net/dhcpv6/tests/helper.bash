# Runs shell snippets under busybox sh inside a fresh device of the
# sandbox, where the staged image sits at its real paths. The test's
# directory $T lives under the build directory, which the device sees.

common_setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	T=$(mktemp -d "$BUILD_DIR/netshell-test.XXXXXX")
	mkdir "$T/bin"
	# records every bus call, one line each: the arguments
	cat > "$T/bin/vesk" <<'SH'
#!/bin/sh
printf '%s\n' "$*" >> "$T/calls"
SH
	chmod 0755 "$T/bin/vesk"
}

common_teardown() {
	rm -rf "$T"
}

# dev_sh <script> [<arg>...]: the script in a device, after the recording stand-in of
# the protocol-handler API took the place of /lib/varnid/varnid-proto.sh
dev_sh() {
	{
		printf 'mkdir -p /lib/varnid/proto\n'
		printf 'cp "%s" /lib/varnid/varnid-proto.sh\n' "$BATS_TEST_DIRNAME/proto-standin.sh"
		printf '%s\n' "$1"
	} > "$T/script.sh"
	shift
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- \
		env PATH="$T/bin:/usr/sbin:/usr/bin:/sbin:/bin" T="$T" /bin/sh "$T/script.sh" "$@"
}

calls() {
	cat "$T/calls" 2>/dev/null
}

# dev_sh_real <script> [<arg>...]: the same with the image's own API
dev_sh_real() {
	printf '%s\n' "$1" > "$T/script.sh"
	shift
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- \
		env PATH="$T/bin:/usr/sbin:/usr/bin:/sbin:/bin" T="$T" /bin/sh "$T/script.sh" "$@"
}
