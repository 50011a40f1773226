#!/usr/bin/env bats
# jsonfilter against jq on one document and a table of expressions.

setup() {
	: "${IMAGE_ROOT:?staged image required}"
	export PATH="$IMAGE_ROOT/usr/bin:$PATH"
	cd "$BATS_TEST_TMPDIR" || return 1
	cat > doc.json <<'JSON'
{
 "up": true, "name": "lan", "num": 42, "neg": -7, "frac": 0.5, "nothing": null,
 "obj": {"x": "v", "y": 2, "z": [1, 2]},
 "arr": [1, 2, 3, "four", {"five": 5}],
 "strs": ["a", "b", "c"],
 "k-ey": "dash", "with space": "spaced", "quo'te": "q", "path": "/var/run/x",
 "text": "it's \"quoted\"\nnext line\t\u00e9",
 "nested": {"a": {"b": {"c": [true, false]}}},
 "interface": [
  {"interface": "lan", "device": "br-lan", "up": true, "proto": "static", "metric": 0,
   "ipv4-address": [{"address": "192.0.2.1", "mask": 24}]},
  {"interface": "wan", "device": "eth1", "l3_device": "eth1", "up": true, "proto": "dhcp", "metric": 10},
  {"interface": "wan6", "device": "eth1", "up": false, "proto": "dhcpv6", "metric": 20},
  {"interface": "vpn", "device": "tun0", "l3_device": "br-lan", "up": false, "proto": "static", "metric": 30}
 ]
}
JSON
}

@test "selections agree with jq for a table of expressions" {
	# jsonfilter expression <TAB> the same selection in jq
	cat > table <<'EOF2'
@	.
$	.
@.up	.up
$.name	.name
@.num	.num
@.neg	.neg
@.frac	.frac
@.nothing	.nothing
@.obj	.obj
@.arr	.arr
@.arr[0]	.arr[0]
@.arr[-1]	.arr[-1]
@.arr[-5]	.arr[-5]
@.arr[*]	.arr[]
@.obj.*	.obj[]
@.obj[*]	.obj[]
@['k-ey']	.["k-ey"]
@["with space"]	.["with space"]
@['quo\'te']	.["quo'te"]
@.k-ey	.["k-ey"]
@.path	.path
@.text	.text
@.nested.a.b.c[1]	.nested.a.b.c[1]
@.arr[4].five	.arr[4].five
@.interface[*].interface	.interface[].interface
@.interface[@.device='br-lan' || @.l3_device='br-lan'].interface	.interface[] | select(.device=="br-lan" or .l3_device=="br-lan") | .interface
@.interface[@.device="eth1" && @.up=true].interface	.interface[] | select(.device=="eth1" and .up==true) | .interface
@.interface[@.up].interface	.interface[] | select(.up) | .interface
@.interface[!@.up].interface	.interface[] | select(.up | not) | .interface
@.interface[@.l3_device].interface	.interface[] | select(.l3_device) | .interface
@.interface[@.metric>10].interface	.interface[] | select(.metric>10) | .interface
@.interface[@.metric>=10 && @.metric<30].interface	.interface[] | select(.metric>=10 and .metric<30) | .interface
@.interface[@.metric<=10 && @.proto!='dhcp'].interface	.interface[] | select(.metric<=10 and .proto!="dhcp") | .interface
@.interface[(@.proto='static' || @.proto='dhcp') && !(@.up=false)].interface	.interface[] | select((.proto=="static" or .proto=="dhcp") and (.up==false | not)) | .interface
@.interface[@['ipv4-address'][0].address='192.0.2.1'].interface	.interface[] | select(.["ipv4-address"][0].address=="192.0.2.1") | .interface
@.interface[@.interface=$.name].device	.name as $n | .interface[] | select(.interface==$n) | .device
@.interface[@.up=true][-1]	[.interface[] | select(.up==true)] | map(.[-1]?) | .[]
@.arr[@=2]	.arr[] | select(.==2)
@.arr[@>=2]	.arr[] | select(type=="number" and .>=2)
@.strs[@>='b']	.strs[] | select(.>="b")
@.obj[@="v"]	.obj[] | select(.=="v")
@.obj[@.*=2]	.obj[] | select(type=="array" and any(.[]; .==2))
EOF2
	n=0
	while IFS='	' read -r expr jqf; do
		n=$((n + 1))
		want=$(jq -r -c "$jqf" doc.json)
		got=$(jsonfilter -i doc.json -e "$expr") || [ -z "$want" ] || {
			echo "failed: $expr"; return 1; }
		[ "$got" = "$want" ] || { printf 'expr: %s\nwant: %s\ngot:  %s\n' "$expr" "$want" "$got"; return 1; }
	done < table
	[ "$n" -ge 40 ]
}

@test "nothing matched exits 1 and prints nothing" {
	for expr in '@.missing' '@.arr[10]' '@.arr[-6]' '@.up.x' '@.name[0]' '@.interface[@.proto="pppoe"]' \
		'@.strs[@ > 5]' '@.nothing.x'; do
		run jsonfilter -i doc.json -e "$expr"
		[ "$status" -eq 1 ] && [ -z "$output" ] || { echo "expr: $expr"; return 1; }
	done
}

@test "input from -s, -i and standard input; several expressions; limits and types" {
	run jsonfilter -s '{"pid":1234,"extra":[1]}' -e @.pid
	[ "$status" -eq 0 ] && [ "$output" = 1234 ]
	run sh -c 'jsonfilter -e @.name < doc.json'
	[ "$output" = lan ]
	run jsonfilter -i doc.json -e @.name -e @.missing -e @.num
	[ "$status" -eq 0 ] && [ "$output" = "lan
42" ]
	run jsonfilter -i doc.json -l 1 -e '@.interface[*].interface' -e '@.strs[*]'
	[ "$output" = "lan
a" ]
	run jsonfilter -i doc.json -l 2 -e '@.arr[*]'
	[ "$output" = "1
2" ]
	run jsonfilter -i doc.json -t -e @.up -e @.num -e @.frac -e @.name -e @.obj -e @.arr -e @.nothing
	[ "$output" = "boolean
int
double
string
object
array
null" ]
	run jsonfilter -s '[1, 2]' -e '@'
	[ "$output" = "[1,2]" ]
	run jsonfilter -s '"top"' -e '@'
	[ "$output" = top ]
}

@test "VAR=expression prints shell assignments that busybox sh reads back as data" {
	run jsonfilter -i doc.json -e 'TEXT=@.text' -e 'NAMES=@.interface[*].interface' -e 'N=@.num'
	[ "$status" -eq 0 ]
	printf '%s\n' "$output" | grep -qx "export NAMES='lan wan wan6 vpn';"
	printf '%s\n' "$output" > vars.sh
	run busybox sh -c '. ./vars.sh; printf "%s|%s|%s" "$TEXT" "$NAMES" "$N"'
	[ "$output" = "$(jq -r .text doc.json)|lan wan wan6 vpn|42" ]
	run jsonfilter -s '{"x":"$(touch pwned) `touch pwned` '"'"'"}' -e 'X=@.x'
	printf '%s\n' "$output" > x.sh
	run busybox sh -c '. ./x.sh; printf "%s" "$X"'
	[ "$output" = "\$(touch pwned) \`touch pwned\` '" ]
	[ ! -e pwned ]
}

@test "bad options, bad expressions and bad input fail with status 2" {
	for args in "" "-e" "-x -e @" "-l abc -e @" "-l -1 -e @" "-e @ extra"; do
		# shellcheck disable=SC2086
		run jsonfilter $args
		[ "$status" -eq 2 ] || { echo "args: $args"; return 1; }
	done
	run jsonfilter -e @ -z
	[ "$status" -eq 2 ] && [[ "$output" == *Usage:* ]]
	for expr in 'x' '@.' '@[' '@.a]' '@[*' "@['a]" '@.a[@.b=]' '@.a[@.b==1 ||]' '@.a[(@.b]' '@ .a' \
		"$(printf '@.a[%.0s(' $(seq 100))"; do
		run jsonfilter -s '{}' -e "$expr"
		[ "$status" -eq 2 ] || { echo "expr: $expr"; return 1; }
		[[ "$output" == *"syntax error"* ]]
	done
	for input in '' '{' '{"a":1} x' 'nan' '[1,]'; do
		run jsonfilter -s "$input" -e @
		[ "$status" -eq 2 ] || { echo "input: $input"; return 1; }
	done
	run jsonfilter -q -s '{' -e @
	[ "$status" -eq 2 ] && [ -z "$output" ]
	run jsonfilter -i /nonexistent -e @
	[ "$status" -eq 2 ]
}
