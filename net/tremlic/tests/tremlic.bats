#!/usr/bin/env bats
# tremlic in a device, against the simulated AR8229 of the sandbox.

setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	T=$(mktemp -d "$BUILD_DIR/netshell-test.XXXXXX")
	F="$BATS_TEST_DIRNAME/fixtures"
}

teardown() {
	rm -rf "$T"
}

# dev <script>: the script under busybox sh in a fresh device
dev() {
	printf '%s\n' "$1" > "$T/script.sh"
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- env T="$T" /bin/sh "$T/script.sh"
}

@test "help and show of the switch as it comes up" {
	run dev 'tremlic dev switch0 help > "$T/help"; echo "help $?"; tremlic dev switch0 show > "$T/show"; echo "show $?"'
	[ "$output" = "help 0
show 0" ]
	diff -u "$F/help.txt" "$T/help"
	diff -u "$F/show-default.txt" "$T/show"
}

@test "set then get and show: global, VLAN and port attributes" {
	run dev '
set -e
tremlic dev switch0 set enable_vlan 1
tremlic dev switch0 vlan 1 set ports "0t 2 1"
tremlic dev switch0 vlan 2 set vid 100
tremlic dev switch0 vlan 2 set ports "0t  3t"
tremlic dev switch0 port 1 set pvid 1
tremlic dev switch0 port 2 set pvid 1
tremlic dev switch0 port 3 set pvid 2
tremlic dev switch0 set apply
tremlic dev switch0 get enable_vlan
tremlic dev switch0 vlan 2 get vid
tremlic dev switch0 vlan 2 get ports
tremlic dev switch0 vlan 3 get ports
tremlic dev switch0 port 3 get pvid
tremlic dev switch0 port 6 get link
tremlic dev switch0 show > "$T/show"'
	[ "$status" -eq 0 ]
	[ "$output" = "1
100
0t 3t

2
port:6 link:down" ]
	diff -u "$F/show-vlans.txt" "$T/show"
}

@test "reset brings the switch back to its defaults, links stay as wired" {
	run dev '
tremlic dev switch0 vlan 1 set ports "0t 1"
tremlic dev switch0 port 1 set pvid 1
tremlic dev switch0 set enable_vlan 1
tremlic dev switch0 set reset
tremlic dev switch0 show'
	[ "$status" -eq 0 ]
	[ "$output" = "$(cat "$F/show-default.txt")" ]
}

@test "link states: speed, duplex, flow control, energy saving and auto-negotiation words" {
	# state line of the wires|expected link text
	cat > "$T/table" <<'X'
up 1000 full auto|port:2 link:up speed:1000baseT full-duplex auto
up 100 half|port:2 link:up speed:100baseT half-duplex 
up 10 full txflow|port:2 link:up speed:10baseT full-duplex txflow 
up 100 full rxflow auto|port:2 link:up speed:100baseT full-duplex rxflow auto
up 1000 full txflow rxflow eee100 eee1000 auto|port:2 link:up speed:1000baseT full-duplex txflow rxflow eee100 eee1000 auto
up 2500 full|port:2 link:up speed:unknown full-duplex 
down 1000 full auto|port:2 link:down
X
	while IFS='|' read -r wires want; do
		run dev "mkdir -p /tmp/sim-switch; echo 'port 2 link $wires' > /tmp/sim-switch/switch0
tremlic dev switch0 port 2 get link
tremlic dev switch0 show | grep 'port:2 '"
		[ "$status" -eq 0 ]
		[ "${lines[0]}" = "$want" ] || { echo "$wires: '${lines[0]}'"; false; }
		[ "${lines[1]}" = "	link: $want" ]
	done < "$T/table"
}

@test "a switch that does not exist prints nothing on standard output" {
	run dev '
for cmd in help show "get enable_vlan" "set enable_vlan 1" "load network"; do
	tremlic dev switch1 $cmd > "$T/out" 2>/dev/null
	echo "$cmd $? [$(cat "$T/out")]"
done
# without the stand-in the kernel has no switch family at all
/.sim/switch/tremlic dev switch0 help > "$T/out" 2>/dev/null
echo "no family $? [$(cat "$T/out")]"'
	[ "$status" -eq 0 ]
	[ "$output" = "help 1 []
show 1 []
get enable_vlan 1 []
set enable_vlan 1 1 []
load network 1 []
no family 1 []" ]
}

@test "bad requests fail and change nothing" {
	run dev '
t() { tremlic dev switch0 "$@" > "$T/out" 2> "$T/err"; echo "$? [$(cat "$T/out")] $([ -s "$T/err" ] && echo msg)"; }
t vlan 16 get vid
t port 7 set pvid 1
t port -1 get pvid
t vlan 1 set vid 4095
t vlan 1 set vid x
t vlan 1 set ports "0t 7"
t vlan 1 set ports "0x"
t port 1 set link up
t set nothing 1
t set enable_vlan
t frobnicate
tremlic dev switch0 show > "$T/show"
cmp -s "$T/show" "'"$F/show-default.txt"'" && echo unchanged'
	[ "$status" -eq 0 ]
	[ "$output" = "1 [] msg
1 [] msg
1 [] msg
1 [] msg
1 [] msg
1 [] msg
1 [] msg
1 [] msg
1 [] msg
1 [] msg
1 [] msg
unchanged" ]
}

@test "load: the switch sections of a package for this switch, after a reset" {
	cat > "$T/network" <<'X'
config interface 'lan'
	option device 'br-lan'

config switch
	option name 'switch0'
	option reset '1'
	option enable_vlan '1'

config switch_vlan
	option device 'switch0'
	option vlan '1'
	option ports '0t 1 2'

config switch_vlan
	option device 'switch0'
	option vlan '2'
	option vid '100'
	option ports '0t 3t'

config switch_port
	option device 'switch0'
	option port '1'
	option pvid '1'

config switch_port
	option device 'switch0'
	option port '2'
	option pvid '1'

config switch_port
	option device 'switch0'
	option port '3'
	option pvid '2'

config switch_vlan
	option device 'switch1'
	option vlan '5'
	option ports '0t 4'
X
	run dev '
cp "$T/network" /etc/config/network
tremlic dev switch0 vlan 7 set ports "0t 5"
tremlic dev switch0 load network; echo "load $?"
tremlic dev switch0 show > "$T/show"
sed -i "s/option reset .1./option reset 0/" /etc/config/network
tremlic dev switch0 vlan 7 set ports "0t 5"
tremlic dev switch0 load network; echo "load $?"
tremlic dev switch0 vlan 7 get ports'
	[ "$status" -eq 0 ]
	[ "$output" = "load 0
load 0
0t 5" ]
	diff -u "$F/show-vlans.txt" "$T/show"
}

@test "load reports a section it cannot apply and goes on with the others" {
	run dev '
cat > /etc/config/network <<X
config switch
	option name switch0
	option enable_vlan 1

config switch_vlan
	option device switch0
	option vlan 20
	option ports "0t 1"

config switch_vlan
	option device switch0
	option vlan 3
	option vid 5000

config switch_vlan
	option device switch0
	option vlan 4
	option ports "0 4"
X
tremlic dev switch0 load network 2> "$T/err"; echo "load $?"
tremlic dev switch0 get enable_vlan
tremlic dev switch0 vlan 4 get ports
tremlic dev switch0 vlan 3 get vid
wc -l < "$T/err"'
	[ "$status" -eq 0 ]
	[ "$output" = "load 1
1
0 4
3
2" ]
}
