# Sourced in a booted device by the plug-in's device test and its bench.
# plugin_start <this folder>: the plug-in under the sanitizer runtimes when
# the build has them, kept out of the commands it runs; the test ACL in
# place and wemp restarted until it publishes yuvo. Uses the caller's fail.
plugin_start() {
	if [ -n "${SANITIZE_PRELOAD:-}" ]; then
		mv /usr/libexec/wemp/yuvo /usr/libexec/yuvo-plugin.lua || fail "no plug-in in the image"
		cat >/usr/libexec/wemp/yuvo <<EOS
#!/bin/sh
export LD_PRELOAD="$SANITIZE_PRELOAD" ASAN_OPTIONS=detect_leaks=0
exec lua5.1 -e 'require("welmo").setenv("LD_PRELOAD")' /usr/libexec/yuvo-plugin.lua "\$@"
EOS
		chmod 755 /usr/libexec/wemp/yuvo
	fi
	cp "$1/acl/yuvo-plugin-test.json" /usr/share/wemp/acl.d/
	/etc/init.d/wemp restart
	vesk -t 10 wait_for yuvo || fail "wemp did not publish yuvo"
}
