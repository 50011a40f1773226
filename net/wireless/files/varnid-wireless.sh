# shellcheck shell=sh
# The working values set here (wpa, auth_type, auto_channel, ...) are read
# by the handler, and add_driver is defined here for the handler to call:
# shellcheck disable=SC2034,SC2317
# The shell side of a wireless driver handler. varnid runs
#   /lib/varnid/wireless/<driver>.sh '' dump
#   /lib/varnid/wireless/<driver>.sh <driver> setup|teardown <radio> '<json>'
# each time as a new process. The handler sources this file, calls
# init_wireless_driver "$@", defines its drv_<driver>_* hooks and ends with
# add_driver <driver>, which runs the requested command.

. /usr/share/libsarn/brej.sh

# N, append, set_default and config_add_* are shared with the protocol
# handlers.
. /lib/varnid/utils.sh

# Runs hook $1 with the remaining arguments when the handler defines it.
_wdev_hook() {
	local _h_fn="$1"
	shift
	command -v "$_h_fn" >/dev/null 2>&1 || return 0
	"$_h_fn" "$@"
}

_wdev_list() {
	json_add_array "$1"
	shift
	config_add_string "$@"
}

_wdev_dump() {
	local _d_drv="$1"
	_wdev_hook "drv_${_d_drv}_cleanup"
	json_init
	json_add_string name "$_d_drv"
	_wdev_list device channel hwmode band htmode noscan
	_wdev_hook "drv_${_d_drv}_init_device_config"
	json_close_array
	_wdev_list iface mode ssid encryption key:wpakey
	_wdev_hook "drv_${_d_drv}_init_iface_config"
	json_close_array
	_wdev_list vlan name vid iface
	_wdev_hook "drv_${_d_drv}_init_vlan_config"
	json_close_array
	_wdev_list station mac key vid iface
	_wdev_hook "drv_${_d_drv}_init_station_config"
	json_close_array
	json_dump
}

# Channel, hardware mode and band of the selected radio config, as working
# values (auto_channel, channel, hwmode, band; htmode cleared) and written
# back into the config.
_wdev_prepare_channel() {
	json_get_vars channel hwmode band
	case "$channel" in
	'' | 0 | auto)
		auto_channel=1
		channel=0
		;;
	[0-9]*) auto_channel=0 ;;
	*)
		wireless_setup_failed INVALID_CHANNEL
		return 1
		;;
	esac
	hwmode=${hwmode#11}
	case "$hwmode" in
	a | b | g | ad) ;;
	*)
		# a channel with a leading digit but other text behind it counts
		# by its leading number
		if [ "${channel%%[!0-9]*}" -gt 14 ]; then
			hwmode=a
		else
			hwmode=g
		fi
		;;
	esac
	case "$band" in
	2g) hwmode=g ;;
	5g | 6g | 60g) hwmode=a ;;
	'')
		case "$hwmode" in
		*ad) band=60g ;;
		*a) band=5g ;;
		*b | *g) band=2g ;;
		esac
		;;
	esac
	htmode=
	json_add_string channel "$channel"
	json_add_string hwmode "$hwmode"
	json_add_string band "$band"
}

_wdev_run() {
	local _r_drv="$1"
	json_load "$_w_data" || {
		echo "Invalid setup message for device '$_w_radio'"
		return 1
	}
	# the interfaces are found from here, whatever the handler selected
	json_get_position _w_root
	json_select config || return 1
	_wdev_prepare_channel || return 1
	json_select ..
	"drv_${_r_drv}_${_w_command}" "$_w_radio"
}

# init_wireless_driver <driver> <command> [<radio> <json>]
init_wireless_driver() {
	_w_name="$1"
	_w_command="$2"
	case "$_w_command" in
	dump)
		add_driver() { _wdev_dump "$1"; }
		;;
	setup | teardown)
		_w_radio="$3"
		_w_data="$4"
		# the radio of every notification this run sends
		export _w_device="$_w_radio"
		add_driver() {
			[ "$1" = "$_w_name" ] || return 0
			_wdev_run "$1"
		}
		;;
	*)
		add_driver() {
			echo "Unknown command '$_w_command'"
			return 1
		}
		;;
	esac
}

# Notifications: network.wireless notify {command, device, interface or
# vlan, data}. The message is built in a namespace of its own so that the
# handler's setup message stays selected.
_wdev_notify_init() {
	json_set_namespace _wdev_notify _w_ns_saved
	json_init
	json_add_int command "$1"
	json_add_string device "${_w_device-}"
	if [ -n "${2-}" ]; then
		json_add_string "$2" "$3"
	fi
	json_add_object data
}

_wdev_notify_send() {
	local _n_msg
	json_close_object
	_n_msg=$(json_dump)
	json_cleanup
	# shellcheck disable=SC2154 # set by json_set_namespace in _wdev_notify_init
	json_set_namespace "$_w_ns_saved"
	vesk call network.wireless notify "$_n_msg" >/dev/null
}

# wireless_set_up: the radio is ready.
wireless_set_up() {
	_wdev_notify_init 0
	_wdev_notify_send
}

# wireless_set_data <name>=<value>...: values kept with the radio.
wireless_set_data() {
	local _s_pair
	_wdev_notify_init 1
	for _s_pair in "$@"; do
		case "$_s_pair" in
		*=*) json_add_string "${_s_pair%%=*}" "${_s_pair#*=}" ;;
		esac
	done
	_wdev_notify_send
}

# wireless_add_vif <interface> <ifname>
wireless_add_vif() {
	_wdev_notify_init 1 interface "$1"
	json_add_string ifname "$2"
	_wdev_notify_send
}

# wireless_add_vlan <vlan> <ifname>
wireless_add_vlan() {
	_wdev_notify_init 1 vlan "$1"
	json_add_string ifname "$2"
	_wdev_notify_send
}

# wireless_add_process <pid> <exe> [<required>] [<keep>]: a process that
# varnid supervises for the radio.
wireless_add_process() {
	local _p_pid="$1" _p_given="$2" _p_exe _p_exe2
	_p_exe=$(readlink -f "$_p_given")
	[ -n "$_p_exe" ] || _p_exe=$_p_given
	_p_exe2=$(readlink -f "/proc/$_p_pid/exe")
	if [ "$_p_exe" != "$_p_exe2" ]; then
		echo "WARNING (wireless_add_process): executable path $_p_given does not match process $_p_pid path ($_p_exe2)"
	fi
	_wdev_notify_init 2
	json_add_int pid "$_p_pid"
	json_add_string exe "$_p_exe"
	[ -n "${3-}" ] && json_add_boolean required "$3"
	[ -n "${4-}" ] && json_add_boolean keep "$4"
	_wdev_notify_send
}

# wireless_process_kill_all [<signal>]
wireless_process_kill_all() {
	_wdev_notify_init 3
	[ -n "${1-}" ] && json_add_int signal "$1"
	_wdev_notify_send
}

# wireless_set_retry <n>
wireless_set_retry() {
	_wdev_notify_init 4
	json_add_int retry "$1"
	_wdev_notify_send
}

# wireless_setup_failed <code>: the radio cannot be set up; no retry.
wireless_setup_failed() {
	local error="$1"
	echo "Device setup failed: $error"
	wireless_set_retry 0
}

# wireless_setup_vif_failed <code>: one interface failed; the radio goes on.
wireless_setup_vif_failed() {
	local error="$1"
	echo "Interface ${_w_iface-} setup failed: $error"
}

# wireless_vif_parse_encryption: the security working values of the
# selected interface config, from its encryption option.
wireless_vif_parse_encryption() {
	local encryption
	json_get_var encryption encryption none

	case "$encryption" in
	wpa2* | wpa3* | *psk2* | psk3* | sae* | owe*) wpa=2 ;;
	wpa*mixed* | *psk*mixed*) wpa=3 ;;
	wpa* | *psk*) wpa=1 ;;
	*) wpa=0 ;;
	esac

	case "$encryption" in
	*tkip+aes | *tkip+ccmp | *aes+tkip | *ccmp+tkip) wpa_cipher="CCMP TKIP" ;;
	*aes | *ccmp) wpa_cipher=CCMP ;;
	*tkip) wpa_cipher=TKIP ;;
	*gcmp) wpa_cipher=GCMP ;;
	*)
		wpa_cipher=CCMP
		[ "${hwmode-}" = ad ] && wpa_cipher=GCMP
		;;
	esac
	[ "$wpa" = 0 ] && wpa_cipher=
	wpa_pairwise=$wpa_cipher

	auth_mode_open=1
	auth_mode_shared=0
	case "$encryption" in
	owe*) auth_type=owe ;;
	wpa3-mixed*) auth_type=eap-eap192 ;;
	wpa3*) auth_type=eap192 ;;
	psk3-mixed* | sae-mixed*) auth_type=psk-sae ;;
	psk3* | sae*) auth_type=sae ;;
	*psk*) auth_type=psk ;;
	*wpa* | *8021x*) auth_type=eap ;;
	*wep*)
		auth_type=wep
		case "$encryption" in
		*shared*)
			auth_mode_open=0
			auth_mode_shared=1
			;;
		*mixed*)
			auth_mode_shared=1
			;;
		esac
		;;
	*) auth_type=none ;;
	esac

	case "$encryption" in
	*osen*) auth_osen=1 ;;
	*) auth_osen=0 ;;
	esac
}

# prepare_key_wep <key>: a key of 10 or 26 hexadecimal digits as it is,
# any other as the hexadecimal encoding of its bytes (without "s:").
prepare_key_wep() {
	local key="$1"
	case ${#key} in
	10 | 26)
		case "$key" in
		*[!0-9a-fA-F]*) ;;
		*)
			echo "$key"
			return 0
			;;
		esac
		;;
	esac
	key=${key#s:}
	printf '%s' "$key" | od -A n -v -t x1 | tr -d ' \n'
	echo
}

# for_each_interface "<modes>" <function> [<arg>...]: the function runs
# with the interface name and the arguments, the interface's config
# selected, network_bridge and network_ifname set, for every interface of
# the setup message whose mode is in the list (every interface for an
# empty list). The caller's selection is back afterwards.
for_each_interface() {
	local _w_modes="$1" _w_fn="$2" _w_ifaces _w_iface _w_mode _w_top
	local _w_bridge _w_isolate _w_m2u _w_parp _w_iface_pos _w_back
	shift 2
	json_get_position _w_back || return 0
	_w_top=${_w_root:-$_w_back}
	json_set_position "$_w_top"
	json_get_keys _w_ifaces interfaces || {
		json_set_position "$_w_back"
		return 0
	}
	for _w_iface in $_w_ifaces; do
		json_set_position "$_w_top"
		json_select interfaces || continue
		json_select "$_w_iface" || continue
		json_get_position _w_iface_pos
		json_get_var _w_bridge bridge
		json_get_var network_ifname bridge-ifname
		json_get_var _w_m2u multicast_to_unicast 1
		network_bridge=$_w_bridge
		json_select config || continue
		json_get_var _w_isolate isolate 0
		json_get_var _w_parp proxy_arp 0
		if [ -n "$_w_bridge" ] && ! _wdev_above_0 "$_w_isolate" &&
			{ _wdev_above_0 "$_w_m2u" || _wdev_above_0 "$_w_parp"; }; then
			json_add_int isolate 1
		fi
		json_get_var _w_mode mode
		if [ -n "$_w_modes" ]; then
			case " $_w_modes " in
			*" $_w_mode "*) ;;
			*) continue ;;
			esac
		fi
		"$_w_fn" "$_w_iface" "$@"
	done
	json_set_position "$_w_back"
	return 0
}

_wdev_above_0() {
	case "$1" in
	'' | *[!0-9]*) return 1 ;;
	esac
	[ "$1" -gt 0 ]
}

# The list object ($1: vlans or stas) of the selected interface: the
# selection itself, or the interface whose config is selected.
_wdev_for_each_entry() {
	local _e_list="$1" _e_fn="$2" _e_back _e_names _e_name _e_obj
	shift 2
	json_get_position _e_back || return 0
	if json_is_a "$_e_list" object; then
		json_get_position _e_obj
	elif [ -n "${_w_iface_pos-}" ]; then
		_e_obj=$_w_iface_pos
	else
		return 0
	fi
	json_set_position "$_e_obj"
	json_get_keys _e_names "$_e_list"
	for _e_name in $_e_names; do
		json_set_position "$_e_obj"
		json_select "$_e_list" || break
		json_select "$_e_name" || continue
		json_select config || continue
		"$_e_fn" "$@" "$_e_name"
	done
	json_set_position "$_e_back"
	return 0
}

# for_each_vlan <function> [<arg>...], for_each_station <function>
# [<arg>...]: the function runs with the arguments and the entry name, the
# entry's config selected.
for_each_vlan() {
	_wdev_for_each_entry vlans "$@"
}

for_each_station() {
	_wdev_for_each_entry stas "$@"
}
