# Shell wrappers of the configuration store command, for scripts:
# . /lib/config/dalk.sh
#
# Values go to dalk as single arguments and are never evaluated.
# DALK_CONFIG_DIR, DALK_DELTA_DIR and DALK_STATE_DIR (default /var/state)
# select other directories than the store's defaults.

_dalk() {
	if [ -n "${DALK_DELTA_DIR:-}" ]; then
		set -- -p "$DALK_DELTA_DIR" "$@"
	fi
	if [ -n "${DALK_CONFIG_DIR:-}" ]; then
		set -- -c "$DALK_CONFIG_DIR" "$@"
	fi
	dalk "$@"
}

_dalk_state() {
	_dalk -P "${DALK_STATE_DIR:-/var/state}" "$@"
}

# package.section.option with the empty parts left out
_dalk_path() {
	printf '%s%s%s' "$1" "${2:+.$2}" "${3:+.$3}"
}

_dalk_get() {
	local getter="$1" value
	shift
	if value=$("$getter" -q get "$(_dalk_path "$1" "${2:-}" "${3:-}")"); then
		printf '%s\n' "$value"
		return 0
	fi
	[ $# -ge 4 ] || return 1
	printf '%s\n' "$4"
}

# dalk_get <package> [<section>] [<option>] [<default>]: prints the value, or
# the default when the entry does not exist (failing when none is given).
dalk_get() {
	_dalk_get _dalk "$@"
}

# The same, also seeing run-time state.
dalk_get_state() {
	_dalk_get _dalk_state "$@"
}

# dalk_set <package> <section> <option> <value>; with an empty option the
# value is the type of a (new) named section.
dalk_set() {
	_dalk set "$(_dalk_path "$1" "$2" "$3")=$4"
}

dalk_set_state() {
	_dalk_state -q set "$(_dalk_path "$1" "$2" "$3")=$4"
}

# dalk_toggle_state <package> <section> <option> <value>: replace a state
# value without piling up staged changes.
dalk_toggle_state() {
	_dalk_state -q revert "$1.$2.$3"
	_dalk_state -q set "$1.$2.$3=$4"
}

# dalk_add <package> <type> [<name>]: a named section, or an anonymous one
# whose generated name is printed.
dalk_add() {
	if [ -n "${3:-}" ]; then
		_dalk set "$1.$3=$2"
	else
		_dalk add "$1" "$2"
	fi
}

# dalk_add_list <package> <section> <option> <value>
dalk_add_list() {
	_dalk add_list "$1.$2.$3=$4"
}

# dalk_remove_list <package> <section> <option> <value>
dalk_remove_list() {
	_dalk del_list "$1.$2.$3=$4"
}

# dalk_remove <package> <section> [<option>]
dalk_remove() {
	_dalk delete "$(_dalk_path "$1" "$2" "${3:-}")"
}

dalk_remove_state() {
	_dalk_state -q delete "$(_dalk_path "$1" "$2" "${3:-}")"
}

# dalk_rename <package> <section> [<option>] <name>
dalk_rename() {
	if [ $# -ge 4 ]; then
		_dalk rename "$1.$2.$3=$4"
	else
		_dalk rename "$1.$2=$3"
	fi
}

# dalk_reorder <package> <section> <position>
dalk_reorder() {
	_dalk reorder "$1.$2=$3"
}

# dalk_commit [<package>]
dalk_commit() {
	_dalk commit ${1:+"$1"}
}

# dalk_revert <package> [<section>] [<option>]
dalk_revert() {
	_dalk revert "$(_dalk_path "$1" "${2:-}" "${3:-}")"
}

dalk_revert_state() {
	_dalk_state -q revert "$(_dalk_path "$1" "${2:-}" "${3:-}")"
}
