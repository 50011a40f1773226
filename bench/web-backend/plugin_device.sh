#!/bin/sh
# Runs inside a booted device (see plugin_bench.sh): the exec plug-in's
# getLocaltime through wemp against a bare lua5.1 start, timed by
# plugin_bench.lua in one run.
set -u
src=$1
rounds=$2
build=$3
fail() { echo "FAIL $*" >&2; exit 1; }

# Under the sanitizer runtimes when the build has them, as the tests run it.
if [ -n "${SANITIZE_PRELOAD:-}" ]; then
	mv /usr/libexec/wemp/yuvo /usr/libexec/yuvo-plugin.lua || fail "no plug-in"
	cat >/usr/libexec/wemp/yuvo <<EOS
#!/bin/sh
export LD_PRELOAD="$SANITIZE_PRELOAD" ASAN_OPTIONS=detect_leaks=0
exec lua5.1 -e 'require("welmo").setenv("LD_PRELOAD")' /usr/libexec/yuvo-plugin.lua "\$@"
EOS
	chmod 755 /usr/libexec/wemp/yuvo
fi
cp "$src/web/backend/libexec/wemp/tests/device/acl/yuvo-plugin-test.json" /usr/share/wemp/acl.d/
/etc/init.d/wemp restart
vesk -t 10 wait_for yuvo || fail "wemp did not publish yuvo"
LD_PRELOAD="${SANITIZE_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 \
	lua5.1 "$src/bench/web-backend/plugin_bench.lua" "$rounds" "$build"
