# shellcheck shell=sh
# Helpers shared by the protocol and wireless handler APIs.

# N: a newline, for building multi-line values.
# shellcheck disable=SC2034
N="
"

# append <variable> <value> [<separator>]: adds the value behind the
# variable's text; the separator (one blank by default) only goes between
# non-empty parts.
append() {
	local _u_var="$1" _u_val="$2" _u_sep="${3- }" _u_old
	eval "_u_old=\${$_u_var-}"
	if [ -z "$_u_old" ]; then
		eval "$_u_var=\$_u_val"
	elif [ -n "$_u_val" ]; then
		eval "$_u_var=\$_u_old\$_u_sep\$_u_val"
	fi
}

# set_default <variable> <value>: sets the variable when it is empty.
set_default() {
	local _u_old
	eval "_u_old=\${$1-}"
	[ -n "$_u_old" ] || eval "$1=\$2"
}

# config_add_<type> <name>...: one [name, type] pair per name in the open
# option list (blobval types: 1 array, 3 string, 5 int, 7 boolean).
_config_add_generic() {
	local _u_type="$1" _u_name
	shift
	for _u_name in "$@"; do
		json_add_array ""
		json_add_string "" "$_u_name"
		json_add_int "" "$_u_type"
		json_close_array
	done
}
config_add_array() { _config_add_generic 1 "$@"; }
config_add_string() { _config_add_generic 3 "$@"; }
config_add_int() { _config_add_generic 5 "$@"; }
config_add_boolean() { _config_add_generic 7 "$@"; }
