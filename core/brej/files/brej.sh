# shellcheck shell=sh
# JSON in shell variables.
#
# A document is a tree of numbered nodes (the root is 1), kept in variables
# that start with the namespace prefix:
#   <ns>_bj_T<n>  type: object, array, string, int, double, boolean, null
#   <ns>_bj_N<n>  key in the parent (the 1-based index inside an array)
#   <ns>_bj_P<n>  parent node (0 for the root)
#   <ns>_bj_V<n>  text of a scalar (booleans as 1 or 0)
#   <ns>_bj_K<n>  child nodes of a container in order, each after a blank
#   <ns>_bj_L<n>  number of children
#   <ns>_bj_<p>_<key>  child of <p> named <key>, for keys made of letters,
#                 digits and '_'; other keys are found by walking the children
#   <ns>_bj_c, <ns>_bj_n  selected container, highest node number
# Keys and values only ever sit on the right of an assignment or in
# expansions, so quotes, '$', backquotes and newlines stay data. Nothing is
# exported. The brej command parses (json_load) and prints (json_dump).

_BREJ_NS=${_BREJ_NS-}
_bj_w=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_

# A shell variable name; the character set is spelled out so that no
# locale's ranges let other characters through.
_bj_is_name() {
	case $1 in
	'' | [0123456789]* | *[!$_bj_w]*) return 1 ;;
	esac
	return 0
}

# Sets __bj_r to the child of container $1 named $2.
_bj_find() {
	local __bj_l __bj_i __bj_k
	case $2 in
	*[!$_bj_w]*)
		eval "__bj_l=\${${_BREJ_NS}_bj_K$1-}"
		for __bj_i in $__bj_l; do
			eval "__bj_k=\${${_BREJ_NS}_bj_N$__bj_i}"
			if [ "$__bj_k" = "$2" ]; then
				__bj_r=$__bj_i
				return 0
			fi
		done
		__bj_r=
		return 1
		;;
	esac
	eval "__bj_r=\${${_BREJ_NS}_bj_${1}_$2-}"
	[ -n "$__bj_r" ]
}

# Sets __bj_r to the member $1 of the selected container, or to the
# selected container itself when $1 is not given.
_bj_target() {
	eval "__bj_r=\${${_BREJ_NS}_bj_c-}"
	[ -n "$__bj_r" ] || return 1
	[ $# -eq 0 ] && return 0
	_bj_find "$__bj_r" "$1"
}

_bj_ensure() {
	eval "[ -n \"\${${_BREJ_NS}_bj_c-}\" ]" || json_init
}

# Adds a node of type $1 named $2 with text $3 to the selected container;
# a key already present in an object is replaced where it stands. Sets
# __bj_r to the new node.
_bj_add() {
	local __bj_c __bj_t __bj_k __bj_id __bj_old='' __bj_l __bj_pre
	_bj_ensure
	eval "__bj_c=\$${_BREJ_NS}_bj_c"
	eval "__bj_t=\$${_BREJ_NS}_bj_T$__bj_c"
	__bj_k=$2
	if [ "$__bj_t" = array ]; then
		eval "__bj_k=\$((${_BREJ_NS}_bj_L$__bj_c + 1))"
	elif _bj_find "$__bj_c" "$__bj_k"; then
		__bj_old=$__bj_r
	fi
	eval "__bj_id=\$((${_BREJ_NS}_bj_n + 1)); ${_BREJ_NS}_bj_n=\$__bj_id"
	eval "${_BREJ_NS}_bj_T$__bj_id=\$1; ${_BREJ_NS}_bj_N$__bj_id=\$__bj_k"
	eval "${_BREJ_NS}_bj_P$__bj_id=\$__bj_c; ${_BREJ_NS}_bj_V$__bj_id=\$3"
	case $1 in
	object | array) eval "${_BREJ_NS}_bj_K$__bj_id=; ${_BREJ_NS}_bj_L$__bj_id=0" ;;
	esac
	eval "__bj_l=\$${_BREJ_NS}_bj_K$__bj_c"
	if [ -n "$__bj_old" ]; then
		__bj_l="$__bj_l "
		__bj_pre=${__bj_l%%" $__bj_old "*}
		__bj_l="$__bj_pre $__bj_id ${__bj_l#*" $__bj_old "}"
		__bj_l=${__bj_l% }
	else
		__bj_l="$__bj_l $__bj_id"
		eval "${_BREJ_NS}_bj_L$__bj_c=\$((${_BREJ_NS}_bj_L$__bj_c + 1))"
	fi
	eval "${_BREJ_NS}_bj_K$__bj_c=\$__bj_l"
	case $__bj_k in
	*[!$_bj_w]*) ;;
	*) eval "${_BREJ_NS}_bj_${__bj_c}_$__bj_k=\$__bj_id" ;;
	esac
	__bj_r=$__bj_id
}

# json_cleanup: forgets every variable of the current namespace.
json_cleanup() {
	local __bj_n __bj_i=1 __bj_p __bj_k __bj_d
	eval "__bj_n=\${${_BREJ_NS}_bj_n-0}"
	while [ "$__bj_i" -le "$__bj_n" ]; do
		eval "__bj_p=\${${_BREJ_NS}_bj_P$__bj_i-}; __bj_k=\${${_BREJ_NS}_bj_N$__bj_i-}"
		__bj_d=
		case $__bj_k in
		*[!$_bj_w]*) ;;
		*) [ -n "$__bj_p" ] && [ "$__bj_p" != 0 ] && __bj_d=${_BREJ_NS}_bj_${__bj_p}_$__bj_k ;;
		esac
		eval "unset ${_BREJ_NS}_bj_T$__bj_i ${_BREJ_NS}_bj_N$__bj_i ${_BREJ_NS}_bj_P$__bj_i" \
			"${_BREJ_NS}_bj_V$__bj_i ${_BREJ_NS}_bj_K$__bj_i ${_BREJ_NS}_bj_L$__bj_i $__bj_d"
		__bj_i=$((__bj_i + 1))
	done
	eval "unset ${_BREJ_NS}_bj_n ${_BREJ_NS}_bj_c"
}

# json_init: clears the namespace and opens an empty root object.
json_init() {
	json_cleanup
	eval "${_BREJ_NS}_bj_T1=object; ${_BREJ_NS}_bj_N1=; ${_BREJ_NS}_bj_P1=0" \
		"${_BREJ_NS}_bj_V1=; ${_BREJ_NS}_bj_K1=; ${_BREJ_NS}_bj_L1=0" \
		"${_BREJ_NS}_bj_n=1; ${_BREJ_NS}_bj_c=1"
}

# json_set_namespace <prefix> [<variable>]: switches to another set of
# variables, keeping the old prefix in <variable> when named.
json_set_namespace() {
	case $1 in
	[0123456789]* | *[!$_bj_w]*) return 1 ;;
	esac
	if [ $# -ge 2 ]; then
		_bj_is_name "$2" || return 1
		eval "$2=\$_BREJ_NS"
	fi
	_BREJ_NS=$1
}

# json_load <text>: replaces the namespace with a JSON object or array.
# Invalid text leaves an empty root object and fails.
json_load() {
	local __bj_out
	json_cleanup
	if __bj_out=$(printf '%s' "$1" | brej load "$_BREJ_NS"); then
		eval "$__bj_out"
		return 0
	fi
	json_init
	return 1
}

# json_load_file <file>: as json_load, reading the text from a file.
json_load_file() {
	local __bj_out
	json_cleanup
	if [ -r "$1" ] && __bj_out=$(brej load "$_BREJ_NS" < "$1"); then
		eval "$__bj_out"
		return 0
	fi
	json_init
	return 1
}

# Writes node $1 and everything below it as json_dump's stream.
_bj_emit() {
	local __bj_t __bj_k __bj_v __bj_l __bj_i
	eval "__bj_t=\${${_BREJ_NS}_bj_T$1}; __bj_k=\${${_BREJ_NS}_bj_N$1}"
	case $__bj_t in
	object | array)
		printf '%s\0%s\0\0' "$__bj_t" "$__bj_k"
		eval "__bj_l=\${${_BREJ_NS}_bj_K$1}"
		for __bj_i in $__bj_l; do
			_bj_emit "$__bj_i"
		done
		printf 'end\0\0\0'
		;;
	*)
		eval "__bj_v=\${${_BREJ_NS}_bj_V$1}"
		printf '%s\0%s\0%s\0' "$__bj_t" "$__bj_k" "$__bj_v"
		;;
	esac
}

# json_dump [-i]: prints the root as one line of JSON, or indented.
json_dump() {
	_bj_ensure
	_bj_emit 1 | brej dump "$@"
}

# json_add_object <name>, json_add_array <name>: open a container and
# select it. Inside an array the name is ignored.
json_add_object() {
	_bj_add object "$1" ""
	eval "${_BREJ_NS}_bj_c=\$__bj_r"
}

json_add_array() {
	_bj_add array "$1" ""
	eval "${_BREJ_NS}_bj_c=\$__bj_r"
}

# json_close_object, json_close_array: select the parent again.
json_close_object() {
	local __bj_p
	_bj_target || return 1
	eval "__bj_p=\${${_BREJ_NS}_bj_P$__bj_r}"
	[ "$__bj_p" -gt 0 ] || return 1
	eval "${_BREJ_NS}_bj_c=\$__bj_p"
}

json_close_array() {
	json_close_object
}

json_add_string() {
	_bj_add string "$1" "$2"
}

json_add_int() {
	_bj_add int "$1" "$2"
}

json_add_double() {
	_bj_add double "$1" "$2"
}

json_add_null() {
	_bj_add null "$1" ""
}

# json_add_boolean <name> <value>: "true" or a non-zero number is true.
json_add_boolean() {
	local __bj_b=0
	case $2 in
	true) __bj_b=1 ;;
	'' | -) ;;
	*[!0123456789-]* | ?*-*) ;;
	*) [ "$2" -ne 0 ] 2>/dev/null && __bj_b=1 ;;
	esac
	_bj_add boolean "$1" "$__bj_b"
}

# json_add_fields <name>[:<type>]=<value>...: one member per argument,
# strings unless a type (string, int, double, boolean) is given.
json_add_fields() {
	local __bj_n __bj_t
	while [ $# -gt 0 ]; do
		__bj_n=${1%%=*}
		__bj_t=string
		case $__bj_n in
		*:*)
			__bj_t=${__bj_n##*:}
			__bj_n=${__bj_n%:*}
			;;
		esac
		case $__bj_t in
		string | int | double | boolean) ;;
		*) return 1 ;;
		esac
		case $1 in
		*=*) "json_add_$__bj_t" "$__bj_n" "${1#*=}" ;;
		*) "json_add_$__bj_t" "$__bj_n" "" ;;
		esac
		shift
	done
}

# json_select <name>|..: selects a member that is an object or array, or
# the parent of the selection.
json_select() {
	local __bj_t
	if [ "$1" = .. ]; then
		json_close_object
		return
	fi
	if _bj_target "$1"; then
		eval "__bj_t=\${${_BREJ_NS}_bj_T$__bj_r}"
		case $__bj_t in
		object | array)
			eval "${_BREJ_NS}_bj_c=\$__bj_r"
			return 0
			;;
		esac
	fi
	printf "WARNING: Variable '%s' does not exist or is not an array/object\n" "$1" >&2
	return 1
}

# json_get_position <variable>, json_set_position <position>: remember the
# selection and return to it.
json_get_position() {
	_bj_is_name "$1" || return 1
	_bj_target || return 1
	eval "$1=\$__bj_r"
}

json_set_position() {
	local __bj_t
	case $1 in
	'' | *[!0123456789]*) return 1 ;;
	esac
	eval "__bj_t=\${${_BREJ_NS}_bj_T$1-}"
	case $__bj_t in
	object | array) eval "${_BREJ_NS}_bj_c=\$1" ;;
	*) return 1 ;;
	esac
}

# json_get_var <variable> <name> [<default>]: the member's text; the
# default also replaces an empty value. A missing member without default
# empties the variable and fails.
json_get_var() {
	local __bj_v=
	_bj_is_name "$1" || return 1
	if _bj_target "$2"; then
		eval "__bj_v=\${${_BREJ_NS}_bj_V$__bj_r}"
		[ -z "$__bj_v" ] && [ $# -ge 3 ] && __bj_v=$3
		eval "$1=\$__bj_v"
		return 0
	fi
	if [ $# -ge 3 ]; then
		eval "$1=\$3"
		return 0
	fi
	eval "$1="
	return 1
}

# json_get_vars <name>[:<default>]...: each member into the variable of
# the same name.
json_get_vars() {
	local __bj_a __bj_n
	for __bj_a in "$@"; do
		case $__bj_a in
		*:*)
			__bj_n=${__bj_a%%:*}
			json_get_var "$__bj_n" "$__bj_n" "${__bj_a#*:}"
			;;
		*) json_get_var "$__bj_a" "$__bj_a" ;;
		esac
	done
	return 0
}

# json_get_type <variable> <name>: the member's type.
json_get_type() {
	_bj_is_name "$1" || return 1
	if _bj_target "$2"; then
		eval "$1=\${${_BREJ_NS}_bj_T$__bj_r}"
		return 0
	fi
	eval "$1="
	return 1
}

# json_is_a <name> <type>: succeeds when the member has that type.
json_is_a() {
	local __bj_t
	json_get_type __bj_t "$1" && [ "$__bj_t" = "$2" ]
}

# Sets __bj_r to the container named by the optional member $1.
_bj_container() {
	local __bj_t
	_bj_target "$@" || return 1
	eval "__bj_t=\${${_BREJ_NS}_bj_T$__bj_r}"
	case $__bj_t in
	object | array) return 0 ;;
	esac
	return 1
}

# Sets variable $1 to field $2 (N or V) of every child of container $3
# (scalars only for V), joined by single blanks.
_bj_join() {
	local __bj_l __bj_i __bj_s='' __bj_f __bj_t __bj_sep=''
	eval "__bj_l=\${${_BREJ_NS}_bj_K$3}"
	for __bj_i in $__bj_l; do
		if [ "$2" = V ]; then
			eval "__bj_t=\${${_BREJ_NS}_bj_T$__bj_i}"
			case $__bj_t in
			object | array) continue ;;
			esac
		fi
		eval "__bj_f=\${${_BREJ_NS}_bj_$2$__bj_i}"
		__bj_s="$__bj_s$__bj_sep$__bj_f"
		__bj_sep=' '
	done
	eval "$1=\$__bj_s"
}

# json_get_keys <variable> [<name>]: member names in insertion order.
json_get_keys() {
	_bj_is_name "$1" || return 1
	if { [ $# -ge 2 ] && _bj_container "$2"; } || { [ $# -lt 2 ] && _bj_container; }; then
		_bj_join "$1" N "$__bj_r"
		return 0
	fi
	eval "$1="
	return 1
}

# json_get_values <variable> [<name>]: the scalar values, blank-separated.
json_get_values() {
	_bj_is_name "$1" || return 1
	if { [ $# -ge 2 ] && _bj_container "$2"; } || { [ $# -lt 2 ] && _bj_container; }; then
		_bj_join "$1" V "$__bj_r"
		return 0
	fi
	eval "$1="
	return 1
}

# json_for_each_item <function> <name> [<arg>...]: calls the function with
# value, key and the arguments for every member of the named container
# (the index as key inside an array), or once with an empty key when the
# member is a scalar.
json_for_each_item() {
	local __bj_f="$1" __bj_t __bj_l __bj_i __bj_v __bj_k
	_bj_target "$2" || return 1
	shift 2
	eval "__bj_t=\${${_BREJ_NS}_bj_T$__bj_r}"
	case $__bj_t in
	object | array)
		eval "__bj_l=\${${_BREJ_NS}_bj_K$__bj_r}"
		for __bj_i in $__bj_l; do
			eval "__bj_v=\${${_BREJ_NS}_bj_V$__bj_i}; __bj_k=\${${_BREJ_NS}_bj_N$__bj_i}"
			"$__bj_f" "$__bj_v" "$__bj_k" "$@"
		done
		;;
	*)
		eval "__bj_v=\${${_BREJ_NS}_bj_V$__bj_r}"
		"$__bj_f" "$__bj_v" "" "$@"
		;;
	esac
}
