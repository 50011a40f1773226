#!/bin/sh
# The run-once scripts of the package, sourced in a subshell as the boot
# script does, under the cases that change what they write.
d=/etc/dalk-defaults
themes() { (. "$d/50_yuvo-themes") && echo "themes: ok"; }
diag() { (. "$d/50_yuvo-diag") && echo "diag: ok"; }
show() { dalk show "yuvo.$1" 2>&1; }

echo "# first start"
PKG_UPGRADE=0 themes
diag
show themes
show main.mediaurlbase
show diag

echo "# again: nothing changes"
dalk set yuvo.themes.Bootstrap=/elsewhere
dalk set yuvo.diag.ping=192.0.2.9
dalk commit yuvo
PKG_UPGRADE=0 themes
diag
show themes.Bootstrap
show diag.ping

echo "# no theme chosen, Bootstrap added on first start"
dalk delete yuvo.themes.Bootstrap
dalk delete yuvo.main.mediaurlbase
dalk commit yuvo
PKG_UPGRADE=0 themes
show main.mediaurlbase

echo "# the same during a package upgrade"
dalk delete yuvo.themes.Bootstrap
dalk delete yuvo.main.mediaurlbase
dalk commit yuvo
PKG_UPGRADE=1 themes
show main.mediaurlbase

echo "# diagnostics host from the bug address, then the built-in one"
dalk delete yuvo.diag
dalk commit yuvo
printf 'NAME="x"\nBUG_URL="http://bugs.example.net:8080/report/"\n' >/etc/os-release
diag
show diag.dns
dalk delete yuvo.diag
dalk set yuvo.diag=external
dalk commit yuvo
printf 'NAME="x"\n' >/etc/os-release
diag
show diag
