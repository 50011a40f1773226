#!/bin/sh
# yuvo-reload in a booted device, over tracking sections of the test's own.
cat >/etc/init.d/yuvotest <<'EOT'
#!/bin/sh /etc/rc.common
START=99
reload() {
	echo "reload $(cat /var/run/yuvo-reload-status)" >>/tmp/yuvotest.log
	return "$(cat /tmp/yuvotest.rc 2>/dev/null || echo 0)"
}
EOT
chmod 755 /etc/init.d/yuvotest
cat >/tmp/helper <<'EOT'
#!/bin/sh
echo "helper $* in $(cat /var/run/yuvo-reload-status)" >>/tmp/yuvotest.log
echo "output that goes nowhere"
case "$1" in
fail) exit 1 ;;
slow) echo start >>/tmp/yuvotest.log; sleep 1; echo end >>/tmp/yuvotest.log ;;
esac
exit 0
EOT
chmod 755 /tmp/helper
dalk batch <<'EOT' >/dev/null
add dalktrack yuvotest
set dalktrack.@yuvotest[-1].init=yuvotest
set dalktrack.@yuvotest[-1].test=0
add dalktrack yuvoexec
set dalktrack.@yuvoexec[-1].exec='/tmp/helper one  two'
add dalktrack yuvoexec
set dalktrack.@yuvoexec[-1].exec='/tmp/helper fail'
set dalktrack.@yuvoexec[-1].test=0
add dalktrack yuvoexec
set dalktrack.@yuvoexec[-1].exec='/nonexistent x'
add dalktrack yuvoslow
set dalktrack.@yuvoslow[-1].exec='/tmp/helper slow'
commit dalktrack
EOT

show() {
	echo "[$*] [$(yuvo-reload "$@")]"
	[ -e /var/run/yuvo-reload-status ] && echo "status file left"
	[ -f /tmp/yuvotest.log ] && cat /tmp/yuvotest.log
	rm -f /tmp/yuvotest.log
}

echo "# disabled"
show yuvotest
/etc/init.d/yuvotest enable
echo "# enabled"
show yuvotest
echo 1 >/tmp/yuvotest.rc
echo "# failing"
show yuvotest
rm /tmp/yuvotest.rc
echo "# commands, untracked packages"
show nosuch yuvoexec yuvotest
echo "# two at once"
yuvo-reload yuvoslow >/tmp/first &
sleep 0.2
yuvo-reload yuvoslow >/tmp/second
wait
cat /tmp/first /tmp/second
echo
sed 's/ in yuvoslow$//' /tmp/yuvotest.log
