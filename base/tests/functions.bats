#!/usr/bin/env bats
# The configuration view and helpers of /lib/functions.sh under busybox ash,
# over packages written with the real dalk command.

setup() {
	export PATH="$IMAGE_ROOT/sbin:$IMAGE_ROOT/usr/bin:$IMAGE_ROOT/bin:$PATH"
	export DALK_CONFIG_DIR="$BATS_TEST_TMPDIR/config" DALK_DELTA_DIR="$BATS_TEST_TMPDIR/delta"
	mkdir -p "$DALK_CONFIG_DIR" "$DALK_DELTA_DIR"
	LIB="$IMAGE_ROOT/lib/functions.sh"
	MARK="$BATS_TEST_TMPDIR/executed"
}

# ash <script>: runs the script under busybox sh with the library loaded
# (and the store's wrappers, which the device's /lib/config holds)
ash() {
	busybox sh -c ". \"$IMAGE_ROOT/lib/config/dalk.sh\"; . \"$LIB\"; $1"
}

d() {
	dalk -c "$DALK_CONFIG_DIR" -p "$DALK_DELTA_DIR" "$@"
}

# a package with named and anonymous sections, lists and hostile values
make_net() {
	: > "$DALK_CONFIG_DIR/net"
	d set net.lan=interface
	d set net.lan.proto=static
	d set net.lan.ipaddr=192.168.1.1
	d add_list net.lan.dns=192.0.2.1
	d add_list net.lan.dns="198.51.100.1 x"
	d add net device >/dev/null
	d set 'net.@device[0].name=br-lan'
	d add_list 'net.@device[0].ports=eth0'
	d set net.wan=interface
	d set net.wan.proto=dhcp
	d set net.wan.disabled=''
	d add net device >/dev/null
	d set 'net.@device[1].name=eth1'
	d commit net
}

@test "sections, types, options and anonymous names as the store has them" {
	make_net
	run ash 'config_load net; echo "$CONFIG_SECTIONS"; echo "$CONFIG_lan_TYPE $CONFIG_lan_proto $CONFIG_lan_ipaddr"'
	[ "$status" -eq 0 ]
	names=$(d show net | sed -n 's/^net\.\([^.=]*\)=.*/\1/p' | tr '\n' ' ')
	[ "${lines[0]} " = "$names" ]
	[[ "${lines[0]}" =~ ^lan\ cfg[0-9a-f]{6}\ wan\ cfg[0-9a-f]{6}$ ]]
	[ "${lines[1]}" = "interface static 192.168.1.1" ]
	anon=$(d show net | sed -n 's/^net\.\(cfg[0-9a-f]*\)\.name=.br-lan.$/\1/p')
	run ash "config_load net; config_get n $anon name; config_get t $anon TYPE; echo \"\$n \$t\""
	[ "$output" = "br-lan device" ]
}

@test "lists give items, a length and the joined value" {
	make_net
	run ash 'config_load net
		echo "$CONFIG_lan_dns_LENGTH|$CONFIG_lan_dns_ITEM1|$CONFIG_lan_dns_ITEM2|$CONFIG_lan_dns"
		each() { echo "[$1] $2 $3"; }
		config_list_foreach lan dns each a "b c"
		config_list_foreach lan proto each
		config_list_foreach lan none each'
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "2|192.0.2.1|198.51.100.1 x|192.0.2.1 198.51.100.1 x" ]
	[ "${lines[1]}" = "[192.0.2.1] a b c" ]
	[ "${lines[2]}" = "[198.51.100.1 x] a b c" ]
	[ "${#lines[@]}" -eq 3 ]
}

@test "config_cb sees each section start and the end of the load" {
	make_net
	run ash 'config_cb() { echo "cb:$#:${1-}:${2-}:${CONFIG_lan_proto-}"; }; config_load net'
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "cb:2:interface:lan:" ]
	[[ "${lines[1]}" =~ ^cb:2:device:cfg[0-9a-f]{6}:static$ ]]
	[ "${lines[2]}" = "cb:2:interface:wan:static" ]
	[[ "${lines[3]}" =~ ^cb:2:device:cfg ]]
	[ "${lines[4]}" = "cb:0:::static" ]
}

@test "config_foreach by type, with arguments, over a stable list" {
	make_net
	run ash 'config_load net
		show() { config_get p "$1" proto; echo "$1 ${p:-none} $2|$3"; }
		config_foreach show interface x "y z"
		config_foreach show "" all
		config_foreach show nosuchtype'
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "lan static x|y z" ]
	[ "${lines[1]}" = "wan dhcp x|y z" ]
	[ "${lines[2]}" = "lan static all|" ]
	[[ "${lines[3]}" =~ ^cfg[0-9a-f]{6}\ none\ all\|$ ]]
	[ "${#lines[@]}" -eq 6 ]
}

@test "values with shell syntax stay data" {
	: > "$DALK_CONFIG_DIR/evil"
	d set evil.s=thing
	i=0
	while IFS= read -r v; do
		i=$((i + 1))
		v=$(printf '%b.' "$v")
		d set "evil.s.v$i=${v%.}"
	done <<-'EOF'
		$(touch MARK)
		`touch MARK`
		it's
		a '\'' b
		"x"; touch MARK
		back\\\\slash\\\\
		two\nlines
		trailing newline\n
		'
		\n\n
		 \t spaced \t 
		${x:=1}$((1+1))
	EOF
	d add_list "evil.s.l=\$(touch $MARK)"
	d add_list "evil.s.l=a'b"
	d commit evil
	sed -i "s|MARK|$MARK|g" "$DALK_CONFIG_DIR/evil"
	run ash 'config_load evil
		i=1
		while [ $i -le 12 ]; do
			config_get v s v$i
			printf "%s\n" "$v"
			i=$((i + 1))
		done
		printf "%s\n" "$CONFIG_s_l_ITEM1" "$CONFIG_s_l_ITEM2"'
	[ "$status" -eq 0 ]
	[ ! -e "$MARK" ]
	i=1
	while [ "$i" -le 12 ]; do
		want=$(d get "evil.s.v$i"; echo .)
		got=$(ash "config_load evil; config_get v s v$i; printf '%s\n.' \"\$v\"")
		[ "$got" = "$want" ] || { echo "v$i: [$got] != [$want]"; false; }
		i=$((i + 1))
	done
	[ ! -e "$MARK" ]
	run ash 'config_load evil; echo "$CONFIG_s_l_LENGTH|$CONFIG_s_l_ITEM2"'
	[ "$output" = "2|a'b" ]
}

@test "config_get defaults, config_get_bool words" {
	: > "$DALK_CONFIG_DIR/b"
	d set b.s=t
	for w in 0 off false no disabled 1 on true yes enabled maybe ''; do
		d set "b.s.o_${w:-empty}=$w"
	done
	d commit b
	run ash 'config_load b
		config_get v s missing dflt; echo "missing=$v"
		config_get v s o_empty dflt; echo "empty=$v"
		config_get v nosection o_on; echo "nosection=[$v]"
		for w in 0 off false no disabled 1 on true yes enabled; do
			config_get_bool v s "o_$w"; printf "%s " "$v"
		done
		echo
		config_get_bool v s o_maybe 1; echo "maybe=$v"
		config_get_bool v s missing on; echo "missing=$v"
		config_get_bool v s missing; echo "nodefault=$? [$v]"'
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "missing=dflt" ]
	[ "${lines[1]}" = "empty=dflt" ]
	[ "${lines[2]}" = "nosection=[]" ]
	[ "${lines[3]}" = "0 0 0 0 0 1 1 1 1 1 " ]
	[ "${lines[4]}" = "maybe=1" ]
	[ "${lines[5]}" = "missing=1" ]
	[ "${lines[6]}" = "nodefault=1 []" ]
}

@test "names from callers never reach the shell as code" {
	make_net
	run ash "config_load net
		config_get v 'lan;touch $MARK' proto; echo \"[\$v]\"
		config_get v lan 'proto}\$(touch $MARK)' x; echo \"[\$v]\"
		config_get 'v;touch $MARK' lan proto; echo \$?
		config_set 'x;touch $MARK' o v; echo \$?
		config_foreach echo 'interface;touch $MARK'
		config_load 'net;touch $MARK'; echo \$?"
	[ ! -e "$MARK" ]
	[ "${lines[0]}" = "[]" ]
	[ "${lines[1]}" = "[x]" ]
	[ "${lines[2]}" = "1" ]
	[ "${lines[3]}" = "1" ]
	[ "${lines[4]}" = "1" ]
}

@test "nothing is exported, not even under set -a" {
	make_net
	run ash 'set -a; config_load net; case $- in *a*) echo still-a;; esac; env | grep -c "^CONFIG_" || :'
	[ "${lines[0]}" = still-a ]
	[ "${lines[1]}" = 0 ]
}

@test "a new load replaces the view; a missing package leaves it empty" {
	make_net
	run ash 'config_load net; config_set lan extra 1
		config_load nosuchpkg; echo "rc=$? [$CONFIG_SECTIONS] [${CONFIG_lan_proto-}] [${CONFIG_lan_extra-}] [${CONFIG_lan_dns_ITEM1-}]"'
	[ "$output" = "rc=1 [] [] [] []" ]
}

@test "staged changes are part of the view" {
	make_net
	d set net.lan.proto=dhcp
	d delete net.wan
	run ash 'config_load net; config_get p lan proto; echo "$p [${CONFIG_wan_TYPE-}]"'
	[ "$output" = "dhcp []" ]
}

@test "config_set, config_unset, config_clear" {
	make_net
	run ash 'config_load net
		config_set lan proto pppoe; config_get p lan proto; echo "$p"
		config_unset lan dns; echo "[${CONFIG_lan_dns-}${CONFIG_lan_dns_ITEM1-}${CONFIG_lan_dns_LENGTH-}]"
		config_clear wan; echo "$CONFIG_SECTIONS" | grep -c wan; echo "[${CONFIG_wan_proto-}] $CONFIG_lan_ipaddr"
		config_clear; echo "[$CONFIG_SECTIONS${CONFIG_lan_ipaddr-}]"'
	[ "${lines[0]}" = pppoe ]
	[ "${lines[1]}" = "[]" ]
	[ "${lines[2]}" = 0 ]
	[ "${lines[3]}" = "[] 192.168.1.1" ]
	[ "${lines[4]}" = "[]" ]
}

@test "append, list_contains, include" {
	mkdir "$BATS_TEST_TMPDIR/inc"
	echo 'order="$order b"' > "$BATS_TEST_TMPDIR/inc/20-b.sh"
	echo 'order="$order a"' > "$BATS_TEST_TMPDIR/inc/10-a.sh"
	echo 'order="$order never"' > "$BATS_TEST_TMPDIR/inc/30-c.txt"
	run ash "v=; append v one; append v ''; append v two; append v three ,; echo \"\$v\"
		e=; append e '' ,; echo \"[\$e]\"
		list_contains v one && echo yes; list_contains v two || echo no
		include '$BATS_TEST_TMPDIR/inc'; echo \"\$order\"
		include '$BATS_TEST_TMPDIR/none'; echo \$?"
	[ "${lines[0]}" = "one two,three" ]
	[ "${lines[1]}" = "[]" ]
	[ "${lines[2]}" = yes ]
	[ "${lines[3]}" = no ]
	[ "${lines[4]}" = " a b" ]
	[ "${lines[5]}" = 0 ]
}

@test "board_name and the installation hook" {
	run ash 'board_name'
	[ "$output" = "dedure,zur225-udiz-i2" ]
	W="$BATS_TEST_TMPDIR/w" K="$BATS_TEST_TMPDIR/k"
	mkdir -p "$W" "$K"
	run "$BATS_TEST_DIRNAME/image-ns" "$W" "$K" sh -c '. /lib/functions.sh
		mkdir -p /tmp/sysinfo; echo other,board > /tmp/sysinfo/board_name; board_name
		touch /tmp/yuvo-indexcache /tmp/yuvo-indexcache.1a2b.json
		default_postinst; echo $?; ls /tmp | grep yuvo'
	[ "$output" = "$(printf 'other,board\n0\nyuvo-indexcache.1a2b.json')" ]
}
