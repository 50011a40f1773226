#!/bin/sh
# shellcheck disable=SC2154 # tests and T come from the sourcing script
# Sourced inside a booted device: the test menu, theme and controller, root's
# password "secret" for wemp, the CGI behind the sanitizer runtimes if any, and a
# wait until sorvex and wemp answer. Needs $tests, $T, $DEV and fail().
mkdir -p "$T" /usr/share/yuvo/menu.d /usr/lib/lua/yuvo/view/themes
cp "$tests/menu/base.json" /usr/share/yuvo/menu.d/
cp -r "$tests/../../view/tests/theme/themes/testtheme" /usr/lib/lua/yuvo/view/themes/
cp "$tests/lua/fixture_controller.lua" /usr/lib/lua/
sed -i "s|option mediaurlbase .*|option mediaurlbase '/yuvo-static/testtheme'|" /etc/config/yuvo
# root's password for wemp, as a hash in its login section.
sed -i "s|option password '\\\$p\\\$root'|option password '\$1\$yuvotest\$IjG72n17YoxfcNfNRenxw/'|" /etc/config/wemp
grep -q 'yuvotest' /etc/config/wemp || fail "password set"
# The sanitizer runtimes come first in the interpreter that loads the natives;
# without them the image's own script runs, started by the server itself.
if [ -n "${SANITIZE_PRELOAD:-}" ]; then
	mv /www/cgi-bin/yuvo /www/cgi-bin/yuvo.lua
	cat > /www/cgi-bin/yuvo <<EOS
#!/bin/sh
export LD_PRELOAD="$SANITIZE_PRELOAD" ASAN_OPTIONS=detect_leaks=0
exec lua5.1 /www/cgi-bin/yuvo.lua
EOS
	chmod 755 /www/cgi-bin/yuvo
fi

n=0
until sim-host lan curl -s -o /dev/null --max-time 2 "$DEV/"; do
	n=$((n + 1))
	[ "$n" -lt 50 ] || break
	sleep 0.2
done
vesk -t 10 wait_for session dalk
