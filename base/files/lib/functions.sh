# shellcheck shell=sh
# The base shell library: the configuration view and common helpers.
#   . /lib/functions.sh
#
# Configuration view: config_load reads one package through the `dalk`
# command into shell variables,
#   CONFIG_<section>_<option>           the value (list items joined by blanks)
#   CONFIG_<section>_<option>_ITEM<n>   list item n, from 1
#   CONFIG_<section>_<option>_LENGTH    number of list items
#   CONFIG_<section>_TYPE               the section's type
#   CONFIG_SECTIONS                     the section names in file order
# Anonymous sections keep the names the store generates for them. Values
# only ever sit on the right of an assignment, never in code that the shell
# parses, so quotes, '$', backquotes and newlines stay data; names are
# checked to be plain shell words before they become part of a variable
# name. Nothing is exported.

[ -f /lib/config/dalk.sh ] && . /lib/config/dalk.sh

N='
'

# _c_word <text>: a name that may become part of a variable name
_c_word() {
	case $1 in
	'' | *[!ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_]*) return 1 ;;
	esac
	return 0
}

# _c_var <text>: a shell variable name
_c_var() {
	case $1 in
	[0123456789]*) return 1 ;;
	esac
	_c_word "$1"
}

# the store command with the directories dalk.sh selects
_c_dalk() {
	_dalk "$@"
}

# _c_setvar <name> <value>: the value is expanded, never parsed
_c_setvar() {
	eval "$1=\$2"
	_C_VARS="$_C_VARS $1"
}

# _c_unquote <text> [<end>]: decodes one single-quoted word of the store's
# export format ('it'\''s'), optionally followed by the end text, into __c_v.
# Returns 1 when the word is not closed yet (the value goes on in the next
# line), 2 when it is malformed.
_c_unquote() {
	local r="$1" v=''
	while :; do
		case $r in
		\'*) r=${r#\'} ;;
		*) return 2 ;;
		esac
		case $r in
		*\'*) ;;
		*) return 1 ;;
		esac
		v="$v${r%%\'*}"
		r=${r#*\'}
		case $r in
		'' | "${2-}")
			__c_v=$v
			return 0
			;;
		\\\'*)
			v="$v'"
			r=${r#\\\'}
			;;
		*) return 2 ;;
		esac
	done
}

_c_section() {
	local type="$1" name="$2"
	CONFIG_SECTION=$name
	CONFIG_NUM_SECTIONS=$((CONFIG_NUM_SECTIONS + 1))
	CONFIG_SECTIONS="${CONFIG_SECTIONS:+$CONFIG_SECTIONS }$name"
	_c_setvar "CONFIG_${name}_TYPE" "$type"
	config_cb "$type" "$name"
}

_c_option() {
	local kind="$1" value="$3" var="CONFIG_${CONFIG_SECTION}_$2" n
	[ -n "$CONFIG_SECTION" ] || return 0
	if [ "$kind" = option ]; then
		_c_setvar "$var" "$value"
		return 0
	fi
	eval "n=\$((\${${var}_LENGTH:-0} + 1))"
	_c_setvar "${var}_ITEM$n" "$value"
	_c_setvar "${var}_LENGTH" "$n"
	if [ "$n" -eq 1 ]; then
		_c_setvar "$var" "$value"
	else
		eval "$var=\"\$$var \$value\""
	fi
}

# config_cb <type> <name> is called as each section starts and once without
# arguments after the load; scripts redefine it.
config_cb() {
	return 0
}

# config_load <package>: replaces the view by the package (committed values
# with staged changes, as `dalk` shows them).
config_load() {
	local text line kind rest word st rc=0 allexport=
	case $- in
	*a*)
		allexport=1
		set +a
		;;
	esac
	config_clear ''
	_c_word "${1:-}" || {
		config_cb
		[ -z "$allexport" ] || set -a
		return 1
	}
	text=$(_c_dalk -q export "$1") || rc=1
	kind=
	while IFS= read -r line; do
		if [ -n "$kind" ]; then
			rest="$rest$N$line"
		else
			case $line in
			"config "*)
				line=${line#config }
				word=${line%% *}
				rest=
				[ "$word" != "$line" ] && rest=${line#* }
				if [ -z "$rest" ]; then
					# only without generated names; never asked for
					continue
				fi
				_c_unquote "$rest" && _c_word "$__c_v" && _c_section "$word" "$__c_v"
				continue
				;;
			"	option "* | "	list "*)
				line=${line#	}
				kind=${line%% *}
				line=${line#* }
				word=${line%% *}
				rest=${line#* }
				;;
			*) continue ;;
			esac
		fi
		st=0
		_c_unquote "$rest" || st=$?
		[ "$st" -eq 1 ] && continue
		[ "$st" -eq 0 ] && _c_word "$word" && _c_option "$kind" "$word" "$__c_v"
		kind=
	done <<EOF
$text
EOF
	config_cb
	[ -z "$allexport" ] || set -a
	return "$rc"
}

# config_clear [<section>]: forgets the whole view, or one section of it.
config_clear() {
	local v keep='' prefix
	if [ -z "${1:-}" ]; then
		for v in $_C_VARS; do
			unset "$v"
		done
		_C_VARS=
		CONFIG_SECTIONS=
		CONFIG_NUM_SECTIONS=0
		CONFIG_SECTION=
		return 0
	fi
	_c_word "$1" || return 1
	prefix="CONFIG_$1_"
	for v in $_C_VARS; do
		case $v in
		"$prefix"*) unset "$v" ;;
		*) keep="$keep $v" ;;
		esac
	done
	_C_VARS=$keep
	keep=
	for v in $CONFIG_SECTIONS; do
		[ "$v" = "$1" ] || keep="${keep:+$keep }$v"
	done
	CONFIG_SECTIONS=$keep
}

# config_get <variable> <section> <option> [<default>]: the default stands
# in for a missing or empty value.
config_get() {
	_c_var "${1:-}" || return 1
	if ! _c_word "${2:-}" || ! _c_word "${3:-}"; then
		eval "$1=\${4-}"
		return 0
	fi
	eval "$1=\${CONFIG_${2}_${3}:-\${4-}}"
}

# _c_bool <value>: prints 0 or 1 for the boolean words, fails otherwise
_c_bool() {
	case $1 in
	0 | off | false | no | disabled) __c_b=0 ;;
	1 | on | true | yes | enabled) __c_b=1 ;;
	*) return 1 ;;
	esac
}

# config_get_bool <variable> <section> <option> [<default>]: 0 or 1; a value
# that is no boolean word counts as missing.
config_get_bool() {
	local __c_b __c_val
	_c_var "${1:-}" || return 1
	config_get __c_val "${2:-}" "${3:-}"
	if _c_bool "$__c_val" || _c_bool "${4-}"; then
		eval "$1=\$__c_b"
		return 0
	fi
	eval "$1="
	return 1
}

# config_set <section> <option> <value>: changes the view only.
config_set() {
	_c_word "${1:-}" && _c_word "${2:-}" || return 1
	_c_setvar "CONFIG_${1}_$2" "${3-}"
}

# config_unset <section> <option>: drops one option (and its list items).
config_unset() {
	local n i=1
	_c_word "${1:-}" && _c_word "${2:-}" || return 1
	eval "n=\${CONFIG_${1}_${2}_LENGTH:-0}"
	while [ "$i" -le "$n" ]; do
		unset "CONFIG_${1}_${2}_ITEM$i"
		i=$((i + 1))
	done
	unset "CONFIG_${1}_$2" "CONFIG_${1}_${2}_LENGTH"
}

# config_foreach <function> [<type>] [<argument>...]: calls the function with
# each section's name (of the type, when one is given) and the arguments.
config_foreach() {
	local __c_fn="${1:-}" __c_type="${2:-}" __c_s __c_t __c_list="$CONFIG_SECTIONS"
	[ -n "$__c_fn" ] || return 1
	if [ $# -ge 2 ]; then
		shift 2
	else
		shift
	fi
	for __c_s in $__c_list; do
		if [ -n "$__c_type" ]; then
			eval "__c_t=\${CONFIG_${__c_s}_TYPE-}"
			[ "$__c_t" = "$__c_type" ] || continue
		fi
		"$__c_fn" "$__c_s" "$@"
	done
}

# config_list_foreach <section> <option> <function> [<argument>...]: calls the
# function with each item of a list option and the arguments.
config_list_foreach() {
	local __c_sec="${1:-}" __c_opt="${2:-}" __c_fn="${3:-}" __c_n __c_i=1 __c_item
	_c_word "$__c_sec" && _c_word "$__c_opt" && [ -n "$__c_fn" ] || return 1
	shift 3
	eval "__c_n=\${CONFIG_${__c_sec}_${__c_opt}_LENGTH:-0}"
	while [ "$__c_i" -le "$__c_n" ]; do
		eval "__c_item=\${CONFIG_${__c_sec}_${__c_opt}_ITEM$__c_i}"
		"$__c_fn" "$__c_item" "$@"
		__c_i=$((__c_i + 1))
	done
}

# include <directory>: sources every *.sh of the directory in name order.
include() {
	local __c_f
	for __c_f in "$1"/*.sh; do
		[ -f "$__c_f" ] || continue
		# shellcheck disable=SC1090
		. "$__c_f"
	done
}

# append <variable> <value> [<separator>]: the separator (a blank by default)
# goes only between non-empty parts.
append() {
	local __c_old
	_c_var "${1:-}" || return 1
	[ -n "${2-}" ] || return 0
	eval "__c_old=\${$1-}"
	if [ -n "$__c_old" ]; then
		eval "$1=\$__c_old\${3- }\$2"
	else
		eval "$1=\$2"
	fi
}

# list_contains <variable> <word>: the word is one of the blank-separated
# words of the variable.
list_contains() {
	local __c_l
	_c_var "${1:-}" || return 1
	eval "__c_l=\" \${$1-} \""
	case $__c_l in
	*" $2 "*) return 0 ;;
	esac
	return 1
}

# default_postinst: the package installation hook. A new package may bring
# menu entries, so the web interface's menu cache goes.
default_postinst() {
	rm -f /tmp/yuvo-indexcache
	return 0
}

# board_name: the board's name, as found at start-up.
board_name() {
	local name=''
	[ -s /tmp/sysinfo/board_name ] && read -r name < /tmp/sysinfo/board_name
	echo "${name:-dedure,zur225-udiz-i2}"
}

# MAC addresses. Functions that compute an address print it in lower case
# with colons and fail, printing nothing, on malformed input.

# _c_mac_bytes <mac>: the six bytes of a colon, dash or unseparated form
# into __c_m1 .. __c_m6 as numbers
_c_mac_bytes() {
	local m="$1" h i=1
	case $m in
	??:??:??:??:??:?? | ??-??-??-??-??-??)
		m=$(printf '%s' "$m" | tr -d ':-')
		;;
	????????????) ;;
	*) return 1 ;;
	esac
	case $m in
	*[!0123456789abcdefABCDEF]*) return 1 ;;
	esac
	while [ "$i" -le 6 ]; do
		h=${m%"${m#??}"}
		m=${m#??}
		eval "__c_m$i=\$((0x$h))"
		i=$((i + 1))
	done
}

_c_mac_print() {
	printf '%02x:%02x:%02x:%02x:%02x:%02x\n' "$1" "$2" "$3" "$4" "$5" "$6"
}

macaddr_canonicalize() {
	local __c_m1 __c_m2 __c_m3 __c_m4 __c_m5 __c_m6
	_c_mac_bytes "${1:-}" || return 1
	_c_mac_print "$__c_m1" "$__c_m2" "$__c_m3" "$__c_m4" "$__c_m5" "$__c_m6"
}

# macaddr_add <mac> <n>: adds n to the lower three bytes; a carry out of them
# wraps around and leaves the vendor part alone.
macaddr_add() {
	local __c_m1 __c_m2 __c_m3 __c_m4 __c_m5 __c_m6 nic
	_c_mac_bytes "${1:-}" || return 1
	case ${2:-} in
	'' | - | *[!0123456789-]* | ?*-*) return 1 ;;
	esac
	nic=$((((__c_m4 << 16) + (__c_m5 << 8) + __c_m6 + $2) & 0xffffff))
	_c_mac_print "$__c_m1" "$__c_m2" "$__c_m3" $((nic >> 16)) $(((nic >> 8) & 255)) $((nic & 255))
}

# macaddr_setbit_la <mac>: the address with the locally administered bit set
macaddr_setbit_la() {
	local __c_m1 __c_m2 __c_m3 __c_m4 __c_m5 __c_m6
	_c_mac_bytes "${1:-}" || return 1
	_c_mac_print $((__c_m1 | 2)) "$__c_m2" "$__c_m3" "$__c_m4" "$__c_m5" "$__c_m6"
}

# macaddr_2bin <mac>: the six raw bytes
macaddr_2bin() {
	local __c_m1 __c_m2 __c_m3 __c_m4 __c_m5 __c_m6 i=1 b
	_c_mac_bytes "${1:-}" || return 1
	while [ "$i" -le 6 ]; do
		eval "b=\$__c_m$i"
		# shellcheck disable=SC2059
		printf "\\$(printf '%03o' "$b")"
		i=$((i + 1))
	done
}

# get_mac_binary <file> <offset>: the six bytes at the offset as an address
get_mac_binary() {
	local mac
	[ -r "${1:-}" ] || return 1
	case ${2:-} in
	'' | *[!0123456789abcdefABCDEFx]*) return 1 ;;
	esac
	mac=$(hexdump -v -n 6 -s "$(($2))" -e '5/1 "%02x:" 1/1 "%02x"' "$1" 2>/dev/null)
	macaddr_canonicalize "$mac"
}

# find_mtd_index <partition>: the number of the flash partition of that name
find_mtd_index() {
	local dev _size _erase name
	[ -r /proc/mtd ] || return 1
	while read -r dev _size _erase name; do
		if [ "$name" = "\"$1\"" ]; then
			dev=${dev%:}
			echo "${dev#mtd}"
			return 0
		fi
	done < /proc/mtd
	return 1
}

# find_mtd_part <partition>: the device of the flash partition of that name
find_mtd_part() {
	local index
	index=$(find_mtd_index "$1") || return 1
	if [ -e "/dev/mtdblock$index" ]; then
		echo "/dev/mtdblock$index"
	elif [ -e "/dev/mtd$index" ]; then
		echo "/dev/mtd$index"
	else
		return 1
	fi
}

# mtd_get_mac_binary <partition> <offset>: six bytes at the offset
mtd_get_mac_binary() {
	local part
	part=$(find_mtd_part "$1") || return 1
	get_mac_binary "$part" "$2"
}

# mtd_get_mac_text <partition> <offset>: the address written as 17
# characters at the offset
mtd_get_mac_text() {
	local part text
	part=$(find_mtd_part "$1") || return 1
	case ${2:-} in
	'' | *[!0123456789abcdefABCDEFx]*) return 1 ;;
	esac
	text=$(dd if="$part" bs=1 skip="$(($2))" count=17 2>/dev/null)
	macaddr_canonicalize "$text"
}

# mtd_get_mac_ascii <partition> <key>: the value of "<key>=" in a partition
# of NUL- or line-separated key=value entries
mtd_get_mac_ascii() {
	local part text
	part=$(find_mtd_part "$1") || return 1
	[ -n "${2:-}" ] || return 1
	text=$(tr '\000' '\n' < "$part" 2>/dev/null |
		awk -v key="$2=" 'index($0, key) == 1 { print substr($0, length(key) + 1); exit }')
	macaddr_canonicalize "$text"
}

# k2t_get_mac <field>: a field of the device information that this board
# family keeps as a JSON object in the partition "config"
k2t_get_mac() {
	local part info mac='' ns
	part=$(find_mtd_part config) || return 1
	info=$(head -c 4096 "$part" 2>/dev/null | tr -d '\000')
	[ -n "$info" ] || return 1
	. /usr/share/libsarn/brej.sh
	json_set_namespace k2tmac ns
	if json_load "$info" 2>/dev/null; then
		json_get_var mac "$1"
	fi
	json_cleanup
	json_set_namespace "$ns"
	macaddr_canonicalize "$mac"
}
