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
. "$tests/device/serve.sh"
