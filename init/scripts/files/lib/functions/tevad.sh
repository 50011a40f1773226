# shellcheck shell=sh
# Service descriptions for the service manager `tevad`, and the calls that
# reach it over the bus:
#   . /lib/functions/tevad.sh
# /etc/rc.common loads this for every init script; other scripts may load
# it for tevad_send_signal, tevad_running and the validation helpers.
#
# What the service manager receives (object `service`):
#
# set / add: the service description
#   {"name": <service>, "script": "/etc/init.d/<service>",
#    "instances": {<instance>: {
#        "command": [argv...], "env": {K: V},
#        "file": [paths],            (their contents count as part of the
#                                     instance: a changed file restarts it)
#        "respawn": [threshold, delay, retry],      (strings, seconds)
#        "user": s, "group": s, "pidfile": s, "capabilities": s,
#        "stdout": bool, "stderr": bool, "no_new_privs": bool, "trace": bool,
#        "nice": n, "term_timeout": n, "netdev": [devices], "watch": [objects],
#        "limits": {name: value}, "data": {... "mdns": {...}},
#        "triggers": [rules],
#        "jail": {"name": s, <flag>: true..., "mount": {path: "0" | "1"}}}},
#    "triggers": [rules],
#    "validate": [{"package": p, "type": t, "data": {option: datatype}}],
#    "data": {...}}
#   Instances are named by the script or "instance1", "instance2", ... in
#   the order they are opened. Members that a script does not set are left
#   out. A trigger rule is [<event pattern>, ["if", <condition>,
#   ["run_script", <argv>...]], <delay ms>]; the reload trigger of a package
#   is ["config.change", ["if", ["eq", "package", <package>],
#   ["run_script", "/etc/init.d/<service>", "reload"]], 1000] and an
#   interface trigger is [<event>, ["if", ["eq", "interface", <interface>],
#   ["run_script", <command>...]], 1000]; the delay is $TEVAD_RELOAD_DELAY
#   when set.
# delete: {"name": <service>[, "instance": <instance>]}
# signal: {"name": <service>[, "instance": <instance>][, "signal": n]};
#   without "signal" the instances get SIGHUP; status 4 when not running
# list: {["name": <service>][, "verbose": bool]}; the reply holds
#   {<service>: {"instances": {<instance>: {"running": bool, "pid": n, ...}}}}
# event: {"type": "config.change", "data": {"package": <package>}}
#
# The init script of a managed service runs under the lock
# /var/lock/tevad_<service>.lock (taken with `lock`, held by a background
# holder in the script's process group): whoever ends a script's run
# before it finishes ends its process group, which releases the lock too.

command -v _c_unquote >/dev/null 2>&1 || . /lib/functions.sh
command -v json_init >/dev/null 2>&1 || . /usr/share/libsarn/brej.sh

# The message is kept in a JSON namespace of its own, so that scripts may
# use the JSON helpers for their own documents while they build it.
_tevad_ns=_tvd
_tevad_inst=
_tevad_inst_n=0
_tevad_validating=
_tevad_data_saved=
_tevad_caller_ns=

_tevad_on() {
	json_set_namespace "$_tevad_ns" _tevad_caller_ns
}

_tevad_off() {
	json_set_namespace "$_tevad_caller_ns"
}

# _tevad_child <kind> <name>: selects the member of the selected table,
# making it (an object or an array) when missing
_tevad_child() {
	json_select "$2" 2>/dev/null && return 0
	if [ "$1" = object ]; then
		json_add_object "$2"
	else
		json_add_array "$2"
	fi
}

# _tevad_select_owner: selects the open instance, or the service
_tevad_select_owner() {
	if [ -n "$_tevad_inst" ]; then
		json_set_position "$_tevad_inst"
	else
		json_set_position 1
	fi
}

_tevad_delay() {
	case ${TEVAD_RELOAD_DELAY:-} in
	'' | *[!0123456789]*) echo 1000 ;;
	*) echo "$TEVAD_RELOAD_DELAY" ;;
	esac
}

# tevad_init <service> <script>: starts a new service description
tevad_init() {
	_tevad_on
	json_init
	json_add_string name "$1"
	json_add_string script "$2"
	json_add_object instances
	json_close_object
	_tevad_off
	_tevad_inst=
	_tevad_inst_n=0
	_tevad_validating=
	_tevad_service=$1
	_tevad_script=$2
}

# tevad_open_instance [<name>]
tevad_open_instance() {
	local name="${1:-}"
	[ -z "$_tevad_inst" ] || tevad_close_instance
	_tevad_inst_n=$((_tevad_inst_n + 1))
	[ -n "$name" ] || name="instance$_tevad_inst_n"
	_tevad_on
	json_set_position 1
	json_select instances
	json_add_object "$name"
	json_get_position _tevad_inst
	_tevad_off
}

tevad_close_instance() {
	[ -n "$_tevad_inst" ] || return 0
	if [ -n "${_TEVAD_TRACE:-}" ]; then
		_tevad_on
		json_set_position "$_tevad_inst"
		json_add_boolean trace 1
		_tevad_off
	fi
	_tevad_inst=
}

# _tevad_param <append> <key> <values...>: one attribute of the instance
_tevad_param() {
	local append="$1" key="$2" v
	shift 2
	_tevad_on
	_tevad_select_owner
	case $key in
	command | netdev | file | watch | capabilities_list)
		if [ -n "$append" ]; then
			_tevad_child array "$key"
		else
			json_add_array "$key"
		fi
		for v in "$@"; do
			json_add_string "" "$v"
		done
		;;
	env | data | limits)
		if [ -n "$append" ]; then
			_tevad_child object "$key"
		else
			json_add_object "$key"
		fi
		for v in "$@"; do
			case $v in
			*=*) json_add_string "${v%%=*}" "${v#*=}" ;;
			esac
		done
		;;
	respawn)
		json_add_array respawn
		json_add_string "" "${1:-3600}"
		json_add_string "" "${2:-5}"
		json_add_string "" "${3:-5}"
		;;
	stdout | stderr | no_new_privs)
		json_add_boolean "$key" "${1:-1}"
		;;
	nice | term_timeout)
		json_add_int "$key" "${1:-0}"
		;;
	*)
		if [ $# -le 1 ]; then
			json_add_string "$key" "${1-}"
		else
			json_add_array "$key"
			for v in "$@"; do
				json_add_string "" "$v"
			done
		fi
		;;
	esac
	_tevad_off
}

# tevad_set_param <key> <values...>: sets (replaces) an attribute
tevad_set_param() {
	_tevad_param '' "$@"
}

# tevad_append_param <key> <values...>: adds to a list or table attribute
tevad_append_param() {
	_tevad_param 1 "$@"
}

# tevad_add_jail <name> [<flag>...]: a confinement request (log, vesk,
# procfs, ...); kept in the description, applied where the manager can
tevad_add_jail() {
	local f
	_tevad_on
	_tevad_select_owner
	json_add_object jail
	json_add_string name "${1:-}"
	shift
	for f in "$@"; do
		json_add_boolean "$f" 1
	done
	json_add_object mount
	_tevad_off
}

_tevad_jail_mount() {
	local mode="$1" p
	shift
	_tevad_on
	_tevad_select_owner
	_tevad_child object jail
	_tevad_child object mount
	for p in "$@"; do
		json_add_string "$p" "$mode"
	done
	_tevad_off
}

# tevad_add_jail_mount <path...>: read-only mounts into the jail
tevad_add_jail_mount() {
	_tevad_jail_mount 0 "$@"
}

# tevad_add_jail_mount_rw <path...>: writable mounts
tevad_add_jail_mount_rw() {
	_tevad_jail_mount 1 "$@"
}

# _tevad_rule <event> <field> <value> <command...>: appends a trigger rule to
# the open instance's or the service's triggers
_tevad_rule() {
	local event="$1" field="$2" value="$3" a delay
	shift 3
	delay=$(_tevad_delay)
	_tevad_on
	_tevad_select_owner
	_tevad_child array triggers
	json_add_array ""
	json_add_string "" "$event"
	json_add_array ""
	json_add_string "" if
	json_add_array ""
	json_add_string "" eq
	json_add_string "" "$field"
	json_add_string "" "$value"
	json_close_array
	json_add_array ""
	json_add_string "" run_script
	for a in "$@"; do
		json_add_string "" "$a"
	done
	json_close_array
	json_close_array
	json_add_int "" "$delay"
	_tevad_off
}

# tevad_add_reload_trigger <package...>: a committed change of a package
# reloads the service
tevad_add_reload_trigger() {
	local p
	for p in "$@"; do
		_tevad_rule config.change package "$p" "$_tevad_script" reload
	done
}

# tevad_add_interface_trigger <event> <interface> <command...>
tevad_add_interface_trigger() {
	local event="${1:-}" iface="${2:-}"
	[ $# -ge 3 ] || return 1
	shift 2
	_tevad_rule "$event" interface "$iface" "$@"
}

# tevad_open_validate, tevad_close_validate: between the two,
# dalk_validate_section records its specifications as the service's
# validation rules instead of checking a section.
tevad_open_validate() {
	local pos
	_tevad_on
	json_get_position pos
	json_set_position 1
	_tevad_child array validate
	json_set_position "$pos"
	_tevad_off
	_tevad_validating=1
}

tevad_close_validate() {
	_tevad_validating=
}

# tevad_add_validation <function> [<argument>...]: the function's
# validation calls become rules of the service
tevad_add_validation() {
	tevad_open_validate
	"$@"
	tevad_close_validate
}

_tevad_add_rule_block() {
	local package="$1" type="$2" spec opt rest
	shift 3
	_tevad_on
	json_set_position 1
	json_select validate
	json_add_object ""
	json_add_string package "$package"
	json_add_string type "$type"
	json_add_object data
	for spec in "$@"; do
		opt=${spec%%:*}
		rest=string
		case $spec in
		*:*)
			rest=${spec#*:}
			# the datatype ends at the first ':' outside parentheses
			# and quotes, as validate_data reads it
			rest=$(printf '%s' "$rest" | awk '{
				d = 0; q = ""
				for (i = 1; i <= length($0); i++) {
					c = substr($0, i, 1)
					if (q != "") { if (c == "\\") i++; else if (c == q) q = "" }
					else if (c == "\"" || c == "\047") q = c
					else if (c == "(") d++
					else if (c == ")") d--
					else if (c == ":" && d == 0) break
				}
				printf "%s", substr($0, 1, i - 1)
			}')
			[ -n "$rest" ] || rest=string
			;;
		esac
		json_add_string "$opt" "$rest"
	done
	json_close_object
	json_close_object
	_tevad_off
}

# dalk_validate_section <package> <type> <section> <option[:datatype[:default]]>...:
# sets each option to its value or default as validate_data reports it;
# 0 when every value passed. On failure validate_data runs once more to
# print the errors.
dalk_validate_section() {
	local __v_pkg="$1" __v_type="$2" __v_sec="$3" __v_out __v_rc=0 __v_line __v_rest='' __v_name='' __c_v st
	shift 3
	if [ -n "$_tevad_validating" ]; then
		_tevad_add_rule_block "$__v_pkg" "$__v_type" "$__v_sec" "$@"
		return 0
	fi
	set -- "$__v_pkg" "$__v_type" "$__v_sec" "$@"
	[ -z "${DALK_DELTA_DIR:-}" ] || set -- -p "$DALK_DELTA_DIR" "$@"
	[ -z "${DALK_CONFIG_DIR:-}" ] || set -- -c "$DALK_CONFIG_DIR" "$@"
	__v_out=$(validate_data "$@" 2>/dev/null) || __v_rc=$?
	while IFS= read -r __v_line; do
		if [ -n "$__v_name" ]; then
			__v_rest="$__v_rest$N$__v_line"
		else
			case $__v_line in
			*=\'*) ;;
			*) continue ;;
			esac
			__v_name=${__v_line%%=*}
			__v_rest=${__v_line#*=}
		fi
		st=0
		_c_unquote "$__v_rest" ";" || st=$?
		[ "$st" -eq 1 ] && continue
		if [ "$st" -eq 0 ] && _c_var "$__v_name"; then
			eval "$__v_name=\$__c_v"
		fi
		__v_name=
	done <<EOF
$__v_out
EOF
	if [ "$__v_rc" -ne 0 ]; then
		validate_data "$@" >/dev/null
	fi
	return "$__v_rc"
}

# dalk_load_validate <package> <type> <section> <function> <specs>...:
# validates the section into local variables named like the options and
# calls the function with the section and the validation result
dalk_load_validate() {
	local __l_pkg="$1" __l_type="$2" __l_sec="$3" __l_fn="$4" __l_spec __l_opt __l_rc=0
	shift 4
	for __l_spec in "$@"; do
		__l_opt=${__l_spec%%:*}
		_c_var "$__l_opt" || continue
		case $__l_opt in
		__l_*) continue ;;
		esac
		eval "local $__l_opt"
		eval "$__l_opt="
	done
	dalk_validate_section "$__l_pkg" "$__l_type" "$__l_sec" "$@" || __l_rc=$?
	# recording the rules of a service calls nothing
	[ -n "$_tevad_validating" ] && return 0
	"$__l_fn" "$__l_sec" "$__l_rc"
}

# tevad_add_mdns <service> <proto> <port> [<txt>...]: announces the open
# instance's service in its data
tevad_add_mdns() {
	local service="$1" proto="$2" port="$3" t
	[ $# -ge 3 ] || return 1
	shift 3
	_tevad_on
	_tevad_select_owner
	_tevad_child object data
	_tevad_child object mdns
	json_add_object "${service}_$port"
	json_add_string service "_$service._$proto.local"
	json_add_int port "$port"
	if [ $# -gt 0 ]; then
		json_add_array txt
		for t in "$@"; do
			json_add_string "" "$t"
		done
		json_close_array
	fi
	_tevad_off
}

# tevad_open_data ... tevad_close_data: the JSON helpers in between write
# into the data table of the open instance (or of the service)
tevad_open_data() {
	_tevad_on
	_tevad_data_saved=$_tevad_caller_ns
	_tevad_select_owner
	_tevad_child object data
}

tevad_close_data() {
	json_set_namespace "$_tevad_data_saved"
	_tevad_data_saved=
}

# tevad_send <method>: sends the description built since tevad_init
tevad_send() {
	local msg
	tevad_close_instance
	_tevad_on
	msg=$(json_dump)
	_tevad_off
	vesk call service "$1" "$msg" >/dev/null
}

# tevad_dump: prints the description built since tevad_init
tevad_dump() {
	tevad_close_instance
	_tevad_on
	json_dump
	_tevad_off
}

# _tevad_msg <member>=<string>... (<member>:int=<number>): a small message
_tevad_msg() {
	local a
	_tevad_on
	json_init
	for a in "$@"; do
		case ${a%%=*} in
		*:int) json_add_int "${a%%:int=*}" "${a#*=}" ;;
		*) json_add_string "${a%%=*}" "${a#*=}" ;;
		esac
	done
	json_dump
	json_cleanup
	_tevad_off
}

# tevad_delete <service> [<instance>]
tevad_delete() {
	vesk call service delete "$(_tevad_msg "name=$1" ${2:+"instance=$2"})" >/dev/null 2>&1
}

# tevad_send_signal <service> [<instance>|*] [<signal>]: a signal by name or
# number; without one the manager sends SIGHUP
tevad_send_signal() {
	local service="${1:-}" instance="${2:-}" sig="${3:-}"
	[ -n "$service" ] || return 1
	[ "$instance" = "*" ] && instance=
	if [ -n "$sig" ]; then
		case $sig in
		*[!0123456789]*)
			sig=$(kill -l "${sig#SIG}" 2>/dev/null) || return 1
			;;
		esac
	fi
	# callers ignore a service that is not running (status 4)
	vesk call service signal "$(_tevad_msg "name=$service" ${instance:+"instance=$instance"} \
		${sig:+"signal:int=$sig"})" >/dev/null 2>&1
}

# tevad_running <service> [<instance>]: an instance (the named one, or any)
# is running
tevad_running() {
	local reply ns keys k r=1 running
	[ -n "${1:-}" ] || return 1
	reply=$(vesk call service list "$(_tevad_msg "name=$1")" 2>/dev/null) || return 1
	json_set_namespace _tvdq ns
	if json_load "$reply" 2>/dev/null && json_select "$1" 2>/dev/null &&
		json_select instances 2>/dev/null; then
		if [ -n "${2:-}" ]; then
			keys=$2
		else
			json_get_keys keys
		fi
		for k in $keys; do
			json_select "$k" 2>/dev/null || continue
			json_get_var running running
			json_select ..
			if [ "$running" = 1 ]; then
				r=0
				break
			fi
		done
	fi
	json_cleanup
	json_set_namespace "$ns"
	return "$r"
}
