# shellcheck shell=sh
# JSON in shell variables.
#
# A document is a tree of numbered nodes (the root is 1), kept in variables
# that start with the namespace prefix:
#   <ns>_bj_D<n>  a type letter (o object, a array, s string, i int,
#                 d double, b boolean, n null), then the scalar's text
#                 (booleans as 1 or 0) or the container's child nodes, each
#                 after a blank
#   <ns>_bj_N<n>  key of an object member
#   <ns>_bj_P<n>  parent of a container (0 for the root)
#   <ns>_bj_L<n>  length of an array
#   <ns>_bj_<p>_<key>  child of <p> named <key> (array elements by their
#                 1-based index), for keys made of letters, digits and '_';
#                 other keys are found by walking the members
#   <ns>_bj_c, <ns>_bj_n  selected container, highest node number
# The shell's variable lookup slows down with the number of variables, so
# nodes carry no more than these. Keys and values only ever sit on the
# right of an assignment or in expansions, so quotes, '$', backquotes and
# newlines stay data. Nothing is exported. The brej command parses
# (json_load) and prints (json_dump).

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

# Sets __bj_d to the data variable of node $1.
_bj_data() {
	eval "__bj_d=\${${_BREJ_NS}_bj_D$1-}"
}

# Sets __bj_t to the type name of the data in $1.
_bj_type_of() {
	case $1 in
	o*) __bj_t=object ;;
	a*) __bj_t=array ;;
	s*) __bj_t=string ;;
	i*) __bj_t=int ;;
	d*) __bj_t=double ;;
	b*) __bj_t=boolean ;;
	n*) __bj_t=null ;;
	*) __bj_t= ;;
	esac
}

# Sets __bj_r to the child of container $1 named $2.
_bj_find() {
	local __bj_d __bj_i __bj_k IFS=' '
	case $2 in
	*[!$_bj_w]*)
		_bj_data "$1"
		case $__bj_d in
		o*) ;;
		*)
			__bj_r=
			return 1
			;;
		esac
		for __bj_i in ${__bj_d#?}; do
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

# Adds a node with data $1 (type letter and text) named $2 to the selected
# container; a key already present in an object is replaced where it
# stands. Sets __bj_r to the new node.
_bj_add() {
	local __bj_c __bj_d __bj_k="$2" __bj_id __bj_old='' __bj_pre
	_bj_ensure
	eval "__bj_c=\$${_BREJ_NS}_bj_c"
	_bj_data "$__bj_c"
	eval "__bj_id=\$((${_BREJ_NS}_bj_n + 1)); ${_BREJ_NS}_bj_n=\$__bj_id"
	case $__bj_d in
	a*)
		eval "__bj_k=\$((${_BREJ_NS}_bj_L$__bj_c + 1)); ${_BREJ_NS}_bj_L$__bj_c=\$__bj_k"
		;;
	*)
		_bj_find "$__bj_c" "$__bj_k" && __bj_old=$__bj_r
		eval "${_BREJ_NS}_bj_N$__bj_id=\$__bj_k"
		;;
	esac
	eval "${_BREJ_NS}_bj_D$__bj_id=\$1"
	case $1 in
	o*) eval "${_BREJ_NS}_bj_P$__bj_id=\$__bj_c" ;;
	a*) eval "${_BREJ_NS}_bj_P$__bj_id=\$__bj_c; ${_BREJ_NS}_bj_L$__bj_id=0" ;;
	esac
	if [ -n "$__bj_old" ]; then
		__bj_d="$__bj_d "
		__bj_pre=${__bj_d%%" $__bj_old "*}
		__bj_d="$__bj_pre $__bj_id ${__bj_d#*" $__bj_old "}"
		__bj_d=${__bj_d% }
	else
		__bj_d="$__bj_d $__bj_id"
	fi
	eval "${_BREJ_NS}_bj_D$__bj_c=\$__bj_d"
	case $__bj_k in
	*[!$_bj_w]*) ;;
	*) eval "${_BREJ_NS}_bj_${__bj_c}_$__bj_k=\$__bj_id" ;;
	esac
	__bj_r=$__bj_id
}

# json_cleanup: forgets every variable of the current namespace.
json_cleanup() {
	local __bj_n __bj_i=1 __bj_d __bj_k __bj_j __bj_x __bj_u IFS=' '
	eval "__bj_n=\${${_BREJ_NS}_bj_n-0}"
	while [ "$__bj_i" -le "$__bj_n" ]; do
		_bj_data "$__bj_i"
		__bj_u=
		case $__bj_d in
		o*)
			for __bj_j in ${__bj_d#?}; do
				eval "__bj_k=\${${_BREJ_NS}_bj_N$__bj_j}"
				case $__bj_k in
				*[!$_bj_w]*) ;;
				*) __bj_u="$__bj_u ${_BREJ_NS}_bj_${__bj_i}_$__bj_k" ;;
				esac
			done
			;;
		a*)
			__bj_x=0
			for __bj_j in ${__bj_d#?}; do
				__bj_x=$((__bj_x + 1))
				__bj_u="$__bj_u ${_BREJ_NS}_bj_${__bj_i}_$__bj_x"
			done
			;;
		esac
		eval "unset ${_BREJ_NS}_bj_D$__bj_i ${_BREJ_NS}_bj_N$__bj_i ${_BREJ_NS}_bj_P$__bj_i" \
			"${_BREJ_NS}_bj_L$__bj_i $__bj_u"
		__bj_i=$((__bj_i + 1))
	done
	eval "unset ${_BREJ_NS}_bj_n ${_BREJ_NS}_bj_c"
}

# json_init: clears the namespace and opens an empty root object.
json_init() {
	json_cleanup
	eval "${_BREJ_NS}_bj_D1=o; ${_BREJ_NS}_bj_P1=0; ${_BREJ_NS}_bj_n=1; ${_BREJ_NS}_bj_c=1"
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
	# a here-document, not a pipe from printf: one process less (the
	# newline it adds is blank space to the parser)
	if __bj_out=$(brej load "$_BREJ_NS" <<EOF
$1
EOF
); then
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

# Writes node $1 (named $2) and everything below it as json_dump's stream.
_bj_emit() {
	local __bj_d __bj_i __bj_k='' IFS=' '
	_bj_data "$1"
	case $__bj_d in
	o*)
		printf 'o\0%s\0' "$2"
		for __bj_i in ${__bj_d#?}; do
			eval "__bj_k=\${${_BREJ_NS}_bj_N$__bj_i}"
			_bj_emit "$__bj_i" "$__bj_k"
		done
		printf 'e\0\0'
		;;
	a*)
		printf 'a\0%s\0' "$2"
		for __bj_i in ${__bj_d#?}; do
			_bj_emit "$__bj_i" ""
		done
		printf 'e\0\0'
		;;
	*) printf '%s\0%s\0' "$__bj_d" "$2" ;;
	esac
}

# json_dump [-i]: prints the root as one line of JSON, or indented.
json_dump() {
	_bj_ensure
	_bj_emit 1 "" | brej dump "$@"
}

# json_add_object <name>, json_add_array <name>: open a container and
# select it. Inside an array the name is ignored and may be left out.
json_add_object() {
	_bj_add o "${1-}"
	eval "${_BREJ_NS}_bj_c=\$__bj_r"
}

json_add_array() {
	_bj_add a "${1-}"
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
	_bj_add "s${2-}" "$1"
}

json_add_int() {
	_bj_add "i${2-}" "$1"
}

json_add_double() {
	_bj_add "d${2-}" "$1"
}

json_add_null() {
	_bj_add n "$1"
}

# json_add_boolean <name> <value>: "true" or a non-zero number is true.
json_add_boolean() {
	local __bj_b=0
	case ${2-} in
	true) __bj_b=1 ;;
	'' | - | *[!0123456789-]* | ?*-*) ;;
	*) [ "$2" -ne 0 ] 2>/dev/null && __bj_b=1 ;;
	esac
	_bj_add "b$__bj_b" "$1"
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
	local __bj_d
	if [ "${1-}" = .. ]; then
		json_close_object
		return
	fi
	if _bj_target "$1"; then
		_bj_data "$__bj_r"
		case $__bj_d in
		o* | a*)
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
	local __bj_d
	case $1 in
	'' | *[!0123456789]*) return 1 ;;
	esac
	_bj_data "$1"
	case $__bj_d in
	o* | a*) eval "${_BREJ_NS}_bj_c=\$1" ;;
	*) return 1 ;;
	esac
}

# json_get_var <variable> <name> [<default>]: the member's text (empty for
# a container); the default also replaces an empty value. A missing member
# without default empties the variable and fails.
json_get_var() {
	local __bj_d __bj_v=''
	_bj_is_name "$1" || return 1
	if _bj_target "$2"; then
		_bj_data "$__bj_r"
		case $__bj_d in
		o* | a*) ;;
		*) __bj_v=${__bj_d#?} ;;
		esac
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
	local __bj_d __bj_t
	_bj_is_name "$1" || return 1
	if _bj_target "$2"; then
		_bj_data "$__bj_r"
		_bj_type_of "$__bj_d"
		eval "$1=\$__bj_t"
		return 0
	fi
	eval "$1="
	return 1
}

# json_is_a <name> <type>: succeeds when the member has that type.
json_is_a() {
	local __bj_y
	json_get_type __bj_y "$1" && [ "$__bj_y" = "$2" ]
}

# Sets __bj_d to the data of the container named by the optional member
# $1 (the selection without it).
_bj_container() {
	_bj_target "$@" || return 1
	_bj_data "$__bj_r"
	case $__bj_d in
	o* | a*) return 0 ;;
	esac
	return 1
}

# json_get_keys <variable> [<name>]: member names in insertion order
# (1, 2, ... for an array).
json_get_keys() {
	local __bj_d __bj_i __bj_k __bj_s='' __bj_x=0 IFS=' '
	_bj_is_name "$1" || return 1
	if { [ $# -ge 2 ] && _bj_container "$2"; } || { [ $# -lt 2 ] && _bj_container; }; then
		for __bj_i in ${__bj_d#?}; do
			case $__bj_d in
			o*) eval "__bj_k=\${${_BREJ_NS}_bj_N$__bj_i}" ;;
			*)
				__bj_x=$((__bj_x + 1))
				__bj_k=$__bj_x
				;;
			esac
			__bj_s="$__bj_s${__bj_s:+ }$__bj_k"
		done
		eval "$1=\$__bj_s"
		return 0
	fi
	eval "$1="
	return 1
}

# json_get_values <variable> [<name>]: the scalar values in order, joined
# by single blanks.
json_get_values() {
	local __bj_d __bj_c __bj_i __bj_s='' __bj_sep='' IFS=' '
	_bj_is_name "$1" || return 1
	if { [ $# -ge 2 ] && _bj_container "$2"; } || { [ $# -lt 2 ] && _bj_container; }; then
		__bj_c=$__bj_d
		for __bj_i in ${__bj_c#?}; do
			_bj_data "$__bj_i"
			case $__bj_d in
			o* | a*) continue ;;
			esac
			__bj_s="$__bj_s$__bj_sep${__bj_d#?}"
			__bj_sep=' '
		done
		eval "$1=\$__bj_s"
		return 0
	fi
	eval "$1="
	return 1
}

# json_for_each_item <function> <name> [<arg>...]: calls the function with
# value, key and the arguments for every member of the named container
# (the index as key inside an array; a container member's value is empty),
# or once with an empty key when the member is a scalar.
json_for_each_item() {
	local __bj_f="$1" __bj_d __bj_c __bj_l __bj_i __bj_v __bj_k __bj_x=0
	_bj_target "$2" || return 1
	shift 2
	_bj_data "$__bj_r"
	__bj_c=$__bj_d
	case $__bj_c in
	o* | a*)
		# Split by hand: the callback must see the caller's IFS.
		__bj_l=${__bj_c#?}
		while [ -n "$__bj_l" ]; do
			__bj_l=${__bj_l# }
			__bj_i=${__bj_l%% *}
			__bj_l=${__bj_l#"$__bj_i"}
			__bj_x=$((__bj_x + 1))
			_bj_data "$__bj_i"
			case $__bj_d in
			o* | a*) __bj_v= ;;
			*) __bj_v=${__bj_d#?} ;;
			esac
			case $__bj_c in
			o*) eval "__bj_k=\${${_BREJ_NS}_bj_N$__bj_i}" ;;
			*) __bj_k=$__bj_x ;;
			esac
			"$__bj_f" "$__bj_v" "$__bj_k" "$@"
		done
		;;
	*) "$__bj_f" "${__bj_c#?}" "" "$@" ;;
	esac
}
