# shellcheck shell=sh
# Builders of the board description /etc/board.json, for the scripts of
# /etc/board.d:
#   . /lib/functions/dalk-defaults.sh
#   board_config_update
#   dalkdef_set_interface_lan eth0
#   board_config_flush
# The description is kept in a JSON namespace of its own between the two.

. /usr/share/libsarn/brej.sh

BOARD_CFG=${BOARD_CFG:-/etc/board.json}
_dalkdef_prev=

_dalkdef_ns() {
	json_set_namespace board _dalkdef_prev
}

_dalkdef_back() {
	json_set_namespace "$_dalkdef_prev"
}

# _dalkdef_open <member>...: selects (making where missing) the nested
# objects named by the members, from the root
_dalkdef_open() {
	local m
	json_set_position 1
	for m in "$@"; do
		json_select "$m" 2>/dev/null || json_add_object "$m"
	done
}

# board_config_update: loads the description written so far
board_config_update() {
	_dalkdef_ns
	json_init
	[ -s "$BOARD_CFG" ] && json_load_file "$BOARD_CFG" 2>/dev/null
	_dalkdef_back
}

# board_config_flush: writes it back (through a temporary file)
board_config_flush() {
	local tmp
	tmp=$(mktemp "$BOARD_CFG.XXXXXX") || return 1
	_dalkdef_ns
	json_dump -i > "$tmp"
	_dalkdef_back
	mv "$tmp" "$BOARD_CFG"
}

# dalkdef_set_model <id> <name>
dalkdef_set_model() {
	_dalkdef_ns
	_dalkdef_open model
	json_add_string id "$1"
	json_add_string name "$2"
	_dalkdef_back
}

# _dalkdef_set_interface <interface> <protocol> <port>...
_dalkdef_set_interface() {
	local iface="$1" proto="$2" p
	shift 2
	_dalkdef_ns
	_dalkdef_open network "$iface"
	json_add_array ports
	for p in "$@"; do
		json_add_string "" "$p"
	done
	json_close_array
	json_add_string protocol "$proto"
	_dalkdef_back
}

# dalkdef_set_interface_lan <port>...: the LAN, bridged over its ports
dalkdef_set_interface_lan() {
	_dalkdef_set_interface lan static "$@"
}

# dalkdef_set_interface_wan <port> [<protocol>]: the uplink
dalkdef_set_interface_wan() {
	_dalkdef_set_interface wan "${2:-dhcp}" "$1"
}

# dalkdef_set_led_default <key> <name> <sysfs> <default>
dalkdef_set_led_default() {
	_dalkdef_ns
	_dalkdef_open led "$1"
	json_add_string name "$2"
	json_add_string sysfs "$3"
	json_add_string type default
	json_add_string default "$4"
	_dalkdef_back
}

# dalkdef_add_gpio_switch <key> <name> <gpio> <label> [<default>]
dalkdef_add_gpio_switch() {
	_dalkdef_ns
	_dalkdef_open gpioswitch "$1"
	json_add_string name "$2"
	json_add_int pin "$3"
	json_add_string label "$4"
	json_add_int default "${5:-0}"
	_dalkdef_back
}

# dalkdef_set_system <hostname> <timezone>
dalkdef_set_system() {
	_dalkdef_ns
	_dalkdef_open system
	json_add_string hostname "$1"
	json_add_string timezone "$2"
	_dalkdef_back
}
