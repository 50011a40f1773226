# shellcheck shell=sh
# The working values read here (json_get_vars) and set for the handler
# (wpa_key_mgmt, wep_keyidx, ...) are shared with it by name:
# shellcheck disable=SC2034,SC2154
# The hostapd configuration generator: the radio's first lines, one BSS
# block per access point, the per-interface key, VLAN and MAC list files.
# Sourced by the mac80211 handler after the handler API, so that json_*,
# append, set_default, the config_add_* declarations and the encryption
# parse are there. The configuration view (/lib/functions.sh) is loaded
# only by the one section that reads the package, Hotspot 2.0.

_h_gt0() {
	case "$1" in
	'' | *[!0-9]*) return 1 ;;
	esac
	[ "$1" -gt 0 ]
}

# _h_line <text>: one line of the block being built in _h_out.
_h_line() {
	_h_out="$_h_out$1$N"
}

# _h_opt <key> <value>: the line key=value, only when the value is set.
_h_opt() {
	[ -n "$2" ] && _h_out="$_h_out$1=$2$N"
	return 0
}

# _h_bad_value <value>: the value holds a line break, which would start a
# line of its own in a generated file.
_h_bad_value() {
	case "$1" in
	*"$N"*) return 0 ;;
	*[[:cntrl:]]*)
		# the carriage return only costs a process where a value has a
		# control character at all
		[ -n "${_h_cr-}" ] || _h_cr=$(printf '\r')
		case "$1" in
		*"$_h_cr"*) return 0 ;;
		esac
		;;
	esac
	return 1
}

# _h_check <variable>...: remembers in _h_badopt the first variable whose
# value holds a line break.
_h_check() {
	local __v __x
	for __v in "$@"; do
		eval "__x=\${$__v-}"
		if _h_bad_value "$__x"; then
			[ -n "$_h_badopt" ] || _h_badopt=$__v
		fi
	done
}

# _h_vars <name>[:<default>]...: as json_get_vars on the selected object,
# with the line-break check. Only the members the object has are looked up:
# a section sets a few of the many options.
_h_vars() {
	local __a __n __i=0 __keys __k __v
	# the names and defaults as one assignment, made once for a list:
	# each access point of a radio reads the same list
	if [ "$#:$*" != "${_h_vars_args-}" ]; then
		_h_vars_list=' '
		_h_vars_set=
		for __a in "$@"; do
			__i=$((__i + 1))
			__n=${__a%%:*}
			if [ "$__n" = "$__a" ]; then
				_h_vars_set="$_h_vars_set$__n= "
			else
				_h_vars_set="$_h_vars_set$__n=\${$__i#*:} "
			fi
			_h_vars_list="$_h_vars_list$__n "
		done
		_h_vars_args="$#:$*"
	fi
	eval "$_h_vars_set"
	json_get_keys __keys
	set -f
	for __k in $__keys; do
		case "$_h_vars_list" in
		*" $__k "*) ;;
		*) continue ;;
		esac
		json_get_var __v "$__k"
		[ -n "$__v" ] || continue
		eval "$__k=\$__v"
		[ -n "${_h_vars_plain-}" ] || _h_check "$__k"
	done
	set +f
}

# _h_get_vars <name>[:<default>]...: json_get_vars the same way, for values
# that are checked where they are used.
_h_get_vars() {
	local _h_vars_plain=1
	_h_vars "$@"
}

# _h_each <array> <function>: the function for every item of the array
# (value first), items with a line break refused.
_h_each() {
	json_for_each_item _h_each_item "$1" "$2" "$1"
}

_h_each_item() {
	if _h_bad_value "$1"; then
		[ -n "$_h_badopt" ] || _h_badopt=$4
		return 0
	fi
	"$3" "$1" "$2"
}

# _h_ifname_ok <name>: a network interface name that may become part of a
# path under /var/run: 1 to 15 characters, no '/', ':' or blanks.
_h_ifname_ok() {
	case "$1" in
	'' | *[/:\ \	]* | .. | .) return 1 ;;
	esac
	_h_bad_value "$1" && return 1
	[ "${#1}" -le 15 ]
}

# _h_private_file <path>: an empty file that only root may read (the files
# hold passphrases, RADIUS secrets and WEP keys). Our own regular file from
# the last setup is emptied in place: it was made private (these names
# live in /var/run, where only root makes files, and only this generator
# makes these), and emptying it costs no process. Anything else under the
# name is replaced.
_h_private_file() {
	_h_unstale "$1"
	if [ -f "$1" ] && [ ! -h "$1" ] && [ -O "$1" ]; then
		: > "$1"
		return 0
	fi
	{ [ -e "$1" ] || [ -h "$1" ]; } && rm -f "$1"
	_h_private_new "$1"
}

# _h_private_touch <path>: as _h_private_file, but an existing file stays,
# unless it is left from the last setup (_h_stale_mark): then it is emptied.
_h_private_touch() {
	case "$_h_stale" in
	*"$N$1$N"*)
		_h_private_file "$1"
		return 0
		;;
	esac
	[ -e "$1" ] && return 0
	_h_private_new "$1"
}

_h_private_new() {
	[ -n "${_h_umask-}" ] || _h_umask=$(umask)
	umask 077
	: > "$1"
	umask "$_h_umask"
}

# Side files of an access point that the last setup left: each is emptied
# when this setup writes it again, and removed when it does not
# (_h_stale_flush), instead of being removed up front and made again.
_h_stale=$N

# _h_stale_mark <path>: the file, when there, is to be written anew.
_h_stale_mark() {
	{ [ -e "$1" ] || [ -h "$1" ]; } || return 0
	case "$_h_stale" in
	*"$N$1$N"*) ;;
	*) _h_stale="$_h_stale$1$N" ;;
	esac
}

_h_unstale() {
	case "$_h_stale" in
	*"$N$1$N"*) _h_stale="${_h_stale%%"$N$1$N"*}$N${_h_stale#*"$N$1$N"}" ;;
	esac
}

# _h_stale_flush: the side files this setup did not write again go, in one
# process.
_h_stale_flush() {
	[ "$_h_stale" = "$N" ] && return 0
	set -f
	# shellcheck disable=SC2086 # checked interface names: no blanks
	rm -f $_h_stale
	set +f
	_h_stale=$N
}

# _h_md5 <text>: the MD5 digest of the text in _h_digest.
_h_md5() {
	_h_digest=$(printf '%s' "$1" | md5sum)
	_h_digest=${_h_digest%% *}
}

# _h_md5_line <text>: the same for the text followed by a newline, with
# one process less.
_h_md5_line() {
	_h_digest=$(md5sum <<EOT
$1
EOT
)
	_h_digest=${_h_digest%% *}
}

# _h_md5_batch <file or ''> <variable>...: the MD5 digests of the file, in
# _h_digest_0, and of each variable's text followed by a newline, in
# _h_digest_1, _h_digest_2, ... One md5sum reads the file and up to seven
# texts, each from a here-document on a descriptor of its own (3 to 9).
_h_md5_batch() {
	local __file="$1" __k=0 __n
	shift
	[ -n "$__file" ] || __k=1
	_h_md5_chunk "$__k" "$__file" "$@"
	__k=$((__n + 1))
	shift "$__n"
	while [ $# -gt 0 ]; do
		_h_md5_chunk "$__k" '' "$@"
		__k=$((__k + __n))
		shift "$__n"
	done
}

# _h_md5_chunk <first index> <file or ''> <variable>...: one md5sum for
# the file and the first seven variables; their number in __n.
_h_md5_chunk() {
	local __i="$1" __f="$2" __cmd=md5sum __redir='' __docs='' __fd=3 __out __want=0 __v
	local __names=''
	shift 2
	[ -n "$__f" ] && __cmd="$__cmd \"\$__f\"" && __want=1
	__n=0
	while [ "$__fd" -le 9 ] && [ "$__n" -lt $# ]; do
		__n=$((__n + 1))
		eval "__v=\${$__n}"
		__names="$__names $__v"
		__cmd="$__cmd /proc/self/fd/$__fd"
		__redir="$__redir $__fd<<_H$__fd"
		__docs="$__docs\$$__v$N""_H$__fd$N"
		__fd=$((__fd + 1))
	done
	__want=$((__want + __n))
	eval "__out=\$($__cmd 2>/dev/null$__redir$N$__docs)"
	set -f
	# shellcheck disable=SC2086 # digests and names: no blanks
	set -- $__out
	set +f
	if [ $# -eq $((__want * 2)) ]; then
		__fd=$__i
		while [ $# -gt 0 ]; do
			case "$1" in
			????????????????????????????????) eval "_h_digest_$__fd=\$1" ;;
			*) break ;;
			esac
			__fd=$((__fd + 1))
			shift 2
		done
		[ $# -eq 0 ] && return 0
	fi
	# without /proc/self/fd: a process per digest
	if [ -n "$__f" ]; then
		_h_digest=$(md5sum < "$__f")
		_h_digest_0=${_h_digest%% *}
		__i=$((__i + 1))
	fi
	for __v in $__names; do
		eval "_h_md5_line \"\$$__v\""
		eval "_h_digest_$__i=\$_h_digest"
		__i=$((__i + 1))
	done
	return 0
}

# _h_mobility_domains: the 802.11r mobility domains that the radio's access
# points will take from their SSIDs, from one md5sum, for _h_md_for. Run
# with the setup message's top level selected.
_h_mobility_domains() {
	local __top __ifs __keys __k __i mode ssid ieee80211r mobility_domain
	local wpa wpa_cipher wpa_pairwise auth_type auth_mode_open auth_mode_shared auth_osen
	_h_md_n=0
	json_get_keys __keys interfaces || return 0
	json_get_position __top
	json_select interfaces
	json_get_position __ifs
	set -f
	for __k in $__keys; do
		json_set_position "$__ifs"
		json_select "$__k" 2>/dev/null || continue
		json_select config 2>/dev/null || continue
		json_get_vars mode ssid ieee80211r mobility_domain
		[ "$mode" = ap ] || continue
		_h_gt0 "$ieee80211r" || continue
		[ -z "$mobility_domain" ] || continue
		wireless_vif_parse_encryption
		_h_gt0 "$wpa" || continue
		_h_bad_value "$ssid" && continue
		_h_md_n=$((_h_md_n + 1))
		eval "_h_mdk_$_h_md_n=\$ssid"
	done
	set +f
	json_set_position "$__top"
	[ "$_h_md_n" -gt 0 ] || return 0
	set --
	__i=0
	while [ "$__i" -lt "$_h_md_n" ]; do
		__i=$((__i + 1))
		set -- "$@" "_h_mdk_$__i"
	done
	_h_md5_batch '' "$@"
	__i=0
	while [ "$__i" -lt "$_h_md_n" ]; do
		__i=$((__i + 1))
		eval "_h_mdv_$__i=\${_h_digest_$__i%\"\${_h_digest_$__i#????}\"}"
	done
}

# _h_md_for <ssid>: the mobility domain of the SSID, the first four digits
# of the MD5 digest of the SSID and a newline, in _h_md.
_h_md_for() {
	local __i=0 __s
	while [ "$__i" -lt "${_h_md_n:-0}" ]; do
		__i=$((__i + 1))
		eval "__s=\$_h_mdk_$__i"
		if [ "$__s" = "$1" ]; then
			eval "_h_md=\$_h_mdv_$__i"
			return 0
		fi
	done
	_h_md5_line "$1"
	_h_md=${_h_digest%"${_h_digest#????}"}
}

# _h_iw_info <phy>: the output of `iw phy <phy> info` in _h_iw_text, read
# once per phy and run.
_h_iw_info() {
	if [ "${_h_iw_phy-}" != "$1" ]; then
		_h_iw_text=$(iw phy "$1" info 2>/dev/null)
		_h_iw_phy=$1
	fi
}

hostapd_common_add_device_config() {
	config_add_array basic_rate
	config_add_array supported_rates
	config_add_string beacon_rate

	config_add_string country country3
	config_add_boolean country_ie doth
	config_add_boolean spectrum_mgmt_required
	config_add_int local_pwr_constraint
	config_add_string require_mode
	config_add_boolean legacy_rates
	config_add_int cell_density
	config_add_int rts_threshold
	config_add_string acs_chan_bias

	config_add_array hostapd_options
	config_add_int airtime_mode

	config_add_boolean log_80211 log_8021x log_radius log_wpa log_driver log_iapp log_mlme
	config_add_int log_level
}

hostapd_common_add_bss_config() {
	config_add_string 'bssid:macaddr' 'ssid:string'
	config_add_boolean wds wmm uapsd hidden utf8_ssid

	config_add_int maxassoc max_inactivity
	config_add_boolean disassoc_low_ack isolate short_preamble skip_inactivity_poll

	config_add_int wep_rekey eap_reauth_period wpa_group_rekey wpa_pair_rekey wpa_master_rekey
	config_add_boolean wpa_strict_rekey
	config_add_boolean wpa_disable_eapol_key_retries

	config_add_boolean tdls_prohibit

	config_add_boolean rsn_preauth auth_cache
	config_add_int ieee80211w
	config_add_int eapol_version

	config_add_string 'auth_server:host' 'server:host'
	config_add_string auth_secret key
	config_add_int 'auth_port:port' 'port:port'

	config_add_string acct_server
	config_add_string acct_secret
	config_add_int acct_port
	config_add_int acct_interval

	config_add_int bss_load_update_period
	config_add_int chan_util_avg_period

	config_add_string dae_client
	config_add_string dae_secret
	config_add_int dae_port

	config_add_string nasid
	config_add_string ownip
	config_add_string radius_client_addr
	config_add_string iapp_interface
	config_add_string eap_type ca_cert client_cert identity anonymous_identity auth priv_key priv_key_pwd
	config_add_boolean ca_cert_usesystem ca_cert2_usesystem
	config_add_string subject_match subject_match2
	config_add_array altsubject_match altsubject_match2
	config_add_array domain_match domain_match2 domain_suffix_match domain_suffix_match2
	config_add_string ca_cert2 client_cert2 priv_key2 priv_key2_pwd

	config_add_string ieee80211w_mgmt_cipher

	config_add_int dynamic_vlan vlan_naming vlan_no_bridge
	config_add_string vlan_tagged_interface vlan_bridge
	config_add_string vlan_file

	config_add_string 'key1:wepkey' 'key2:wepkey' 'key3:wepkey' 'key4:wepkey'
	config_add_string 'password:wpakey'

	config_add_string wpa_psk_file

	config_add_int multi_ap

	config_add_boolean wps_pushbutton wps_label ext_registrar wps_pbc_in_m1
	config_add_int wps_ap_setup_locked
	config_add_int wps_independent
	config_add_string wps_device_type wps_device_name wps_manufacturer wps_pin
	config_add_string multi_ap_backhaul_ssid multi_ap_backhaul_key

	config_add_boolean wnm_sleep_mode wnm_sleep_mode_no_keys bss_transition
	config_add_int time_advertisement
	config_add_string time_zone
	config_add_string vendor_elements

	config_add_boolean ieee80211k rrm_neighbor_report rrm_beacon_report

	config_add_boolean ftm_responder stationary_ap
	config_add_string lci civic

	config_add_boolean ieee80211r pmk_r1_push ft_psk_generate_local ft_over_ds
	config_add_int r0_key_lifetime reassociation_deadline
	config_add_string mobility_domain r1_key_holder
	config_add_array r0kh r1kh

	config_add_int ieee80211w_max_timeout ieee80211w_retry_timeout

	config_add_string macfilter 'macfile:file'
	config_add_array 'maclist:list(macaddr)'

	config_add_array bssid_blacklist
	config_add_array bssid_whitelist

	config_add_int mcast_rate
	config_add_array basic_rate
	config_add_array supported_rates

	config_add_boolean sae_require_mfp

	config_add_string 'owe_transition_bssid:macaddr' 'owe_transition_ssid:string'

	config_add_boolean iw_enabled iw_internet iw_asra iw_esr iw_uesa
	config_add_int iw_access_network_type iw_venue_group iw_venue_type
	config_add_int iw_ipaddr_type_availability iw_gas_address3
	config_add_string iw_hessid iw_network_auth_type iw_qos_map_set
	config_add_array iw_roaming_consortium iw_domain_name iw_anqp_3gpp_cell_net iw_nai_realm
	config_add_array iw_anqp_elem iw_venue_name iw_venue_url

	config_add_boolean hs20 disable_dgaf osen
	config_add_int anqp_domain_id
	config_add_int hs20_deauth_req_timeout
	config_add_array hs20_oper_friendly_name
	config_add_array osu_provider
	config_add_array operator_icon
	config_add_array hs20_conn_capab
	config_add_string osu_ssid hs20_wan_metrics hs20_operating_class hs20_t_c_filename hs20_t_c_timestamp

	config_add_string hs20_t_c_server_url

	config_add_array airtime_sta_weight
	config_add_int airtime_bss_weight airtime_bss_limit

	config_add_boolean multicast_to_unicast per_sta_vif

	config_add_array hostapd_bss_options

	config_add_boolean request_cui
	config_add_array radius_auth_req_attr
	config_add_array radius_acct_req_attr

	config_add_int eap_server
	config_add_string eap_user_file ca_cert server_cert private_key private_key_passwd server_id
}

hostapd_common_cleanup() {
	killall meshd-nl80211 2>/dev/null
	return 0
}

# hostapd_set_log_options <variable>: the four logging lines.
hostapd_set_log_options() {
	local var="$1" log_level log_80211 log_8021x log_radius log_wpa log_driver log_iapp log_mlme
	local log_mask
	_h_get_vars log_level:2 log_80211:1 log_8021x:1 log_radius:1 log_wpa:1 \
		log_driver:1 log_iapp:1 log_mlme:1
	_h_check log_level

	log_mask=$((
		(log_80211 > 0 ? 1 : 0) |
		(log_8021x > 0 ? 2 : 0) |
		(log_radius > 0 ? 4 : 0) |
		(log_wpa > 0 ? 8 : 0) |
		(log_driver > 0 ? 16 : 0) |
		(log_iapp > 0 ? 32 : 0) |
		(log_mlme > 0 ? 64 : 0)))

	append "$var" "logger_syslog=$log_mask" "$N"
	append "$var" "logger_syslog_level=$log_level" "$N"
	append "$var" "logger_stdout=$log_mask" "$N"
	append "$var" "logger_stdout_level=$log_level" "$N"
	return 0
}

# hostapd_add_rate <variable> <kb/s>: the rate in units of 100 kb/s.
hostapd_add_rate() {
	local __r
	case "$2" in
	'' | *[!0-9]*)
		_h_badopt=${_h_badopt:-rate}
		return 0
		;;
	esac
	__r=$(($2 / 100))
	append "$1" "$__r" " "
}

# _h_rates <variable> <kb/s>...
_h_rates() {
	local __v="$1" __x
	shift
	for __x in "$@"; do
		hostapd_add_rate "$__v" "$__x"
	done
}

# hostapd_prepare_device_config <file> <driver>: the radio's first lines,
# from the selected radio config. Fails (writing nothing) when a value
# would break a line.
hostapd_prepare_device_config() {
	local config="$1" driver="$2"
	local base_cfg='' _h_badopt=''
	local country country3 country_ie doth spectrum_mgmt_required local_pwr_constraint
	local require_mode legacy_rates cell_density rts_threshold acs_chan_bias airtime_mode
	local beacon_int dtim_period beacon_rate hostapd_options
	local rate_list='' brate_list='' basic_rate_list supported_rates_list __o

	hostapd_set_log_options base_cfg

	_h_vars country country3 country_ie:1 doth:1 spectrum_mgmt_required:0 \
		local_pwr_constraint require_mode legacy_rates:0 cell_density:0 \
		rts_threshold acs_chan_bias airtime_mode:0 beacon_int:100 dtim_period:2 beacon_rate
	json_get_values basic_rate_list basic_rate
	json_get_values supported_rates_list supported_rates
	_h_check basic_rate_list supported_rates_list hwmode

	if [ -n "$country" ]; then
		append base_cfg "country_code=$country" "$N"
		[ -n "$country3" ] && append base_cfg "country3=$country3" "$N"
		if _h_gt0 "$country_ie"; then
			append base_cfg "ieee80211d=1" "$N"
			[ -n "$local_pwr_constraint" ] &&
				append base_cfg "local_pwr_constraint=$local_pwr_constraint" "$N"
			_h_gt0 "$spectrum_mgmt_required" &&
				append base_cfg "spectrum_mgmt_required=$spectrum_mgmt_required" "$N"
		fi
		[ "$hwmode" = a ] && _h_gt0 "$doth" && append base_cfg "ieee80211h=1" "$N"
	fi

	[ -n "$acs_chan_bias" ] && append base_cfg "acs_chan_bias=$acs_chan_bias" "$N"
	[ -n "$hwmode" ] && append base_cfg "hw_mode=$hwmode" "$N"

	case "$hwmode" in
	g | a)
		[ -n "$require_mode" ] && legacy_rates=0
		case "$require_mode" in
		n) append base_cfg "require_ht=1" "$N" ;;
		ac) append base_cfg "require_vht=1" "$N" ;;
		esac
		;;
	esac

	# the rates by cell density: only where the lists are not configured
	set -f
	if [ -z "$supported_rates_list" ] || [ -z "$basic_rate_list" ]; then
		local def_sup='' def_basic=''
		case "$hwmode" in
		b)
			case "$cell_density" in
			0 | '') ;;
			1)
				def_sup="5500 11000"
				def_basic="5500 11000"
				;;
			*)
				def_sup=11000
				def_basic=11000
				;;
			esac
			;;
		g)
			if ! _h_gt0 "$legacy_rates"; then
				case "$cell_density" in
				0 | '' | 1)
					def_sup="6000 9000 12000 18000 24000 36000 48000 54000"
					def_basic="6000 12000 24000"
					;;
				2)
					def_sup="12000 18000 24000 36000 48000 54000"
					def_basic="12000 24000"
					;;
				*)
					def_sup="24000 36000 48000 54000"
					def_basic=24000
					;;
				esac
			else
				case "$cell_density" in
				0 | '') ;;
				1)
					def_sup="5500 6000 9000 11000 12000 18000 24000 36000 48000 54000"
					def_basic="5500 11000"
					;;
				*)
					def_sup="11000 12000 18000 24000 36000 48000 54000"
					def_basic=11000
					;;
				esac
			fi
			;;
		a)
			case "$cell_density" in
			0 | '') ;;
			1)
				def_sup="6000 9000 12000 18000 24000 36000 48000 54000"
				def_basic="6000 12000 24000"
				;;
			2)
				def_sup="12000 18000 24000 36000 48000 54000"
				def_basic="12000 24000"
				;;
			*)
				def_sup="24000 36000 48000 54000"
				def_basic=24000
				;;
			esac
			;;
		esac
		[ -n "$supported_rates_list" ] || supported_rates_list=$def_sup
		[ -n "$basic_rate_list" ] || basic_rate_list=$def_basic
	fi
	# shellcheck disable=SC2086 # lists of numbers, split on purpose
	_h_rates rate_list $supported_rates_list
	# shellcheck disable=SC2086
	_h_rates brate_list $basic_rate_list
	set +f

	[ -n "$beacon_rate" ] && append base_cfg "beacon_rate=$beacon_rate" "$N"
	[ -n "$rate_list" ] && append base_cfg "supported_rates=$rate_list" "$N"
	[ -n "$brate_list" ] && append base_cfg "basic_rates=$brate_list" "$N"
	append base_cfg "beacon_int=$beacon_int" "$N"
	[ -n "$rts_threshold" ] && append base_cfg "rts_threshold=$rts_threshold" "$N"
	append base_cfg "dtim_period=$dtim_period" "$N"
	_h_gt0 "$airtime_mode" && append base_cfg "airtime_mode=$airtime_mode" "$N"

	# raw lines by design: each word a line of its own
	json_get_values hostapd_options hostapd_options
	set -f
	for __o in $hostapd_options; do
		append base_cfg "$__o" "$N"
	done
	set +f

	if [ -n "$_h_badopt" ]; then
		echo "Option $_h_badopt of the radio holds an invalid value"
		return 1
	fi

	_h_private_file "$config"
	printf 'driver=%s\n%s\n' "$driver" "$base_cfg" >> "$config"
}

# hostapd_append_wpa_key_mgmt: the key management entries of auth_type,
# ieee80211r, ieee80211w and auth_osen, added to wpa_key_mgmt.
hostapd_append_wpa_key_mgmt() {
	local __r=0 __w=0
	_h_gt0 "${ieee80211r-}" && __r=1
	_h_gt0 "${ieee80211w-}" && __w=1

	case "$auth_type" in
	psk | eap)
		local __t=PSK
		[ "$auth_type" = eap ] && __t=EAP
		append wpa_key_mgmt "WPA-$__t"
		[ "$__r" = 1 ] && append wpa_key_mgmt "FT-$__t"
		[ "$__w" = 1 ] && append wpa_key_mgmt "WPA-$__t-SHA256"
		;;
	eap192)
		append wpa_key_mgmt "WPA-EAP-SUITE-B-192"
		[ "$__r" = 1 ] && append wpa_key_mgmt "FT-EAP"
		;;
	eap-eap192)
		append wpa_key_mgmt "WPA-EAP-SUITE-B-192"
		append wpa_key_mgmt "WPA-EAP"
		[ "$__r" = 1 ] && append wpa_key_mgmt "FT-EAP"
		[ "$__w" = 1 ] && append wpa_key_mgmt "WPA-EAP-SHA256"
		;;
	sae)
		append wpa_key_mgmt "SAE"
		[ "$__r" = 1 ] && append wpa_key_mgmt "FT-SAE"
		;;
	psk-sae)
		append wpa_key_mgmt "WPA-PSK"
		[ "$__r" = 1 ] && append wpa_key_mgmt "FT-PSK"
		[ "$__w" = 1 ] && append wpa_key_mgmt "WPA-PSK-SHA256"
		append wpa_key_mgmt "SAE"
		[ "$__r" = 1 ] && append wpa_key_mgmt "FT-SAE"
		;;
	owe)
		append wpa_key_mgmt "OWE"
		;;
	esac

	[ "${auth_osen-}" = 1 ] && append wpa_key_mgmt "OSEN"
	return 0
}

# hostapd_append_wep_key <variable>: the WEP key lines of the selected
# config; sets wep_keyidx.
hostapd_append_wep_key() {
	local var="$1" key key1 key2 key3 key4 __i __k
	json_get_vars key
	_h_check key
	wep_keyidx=0
	case "$key" in
	[1234])
		for __i in 1 2 3 4; do
			json_get_var __k "key$__i"
			_h_check __k
			[ -n "$__k" ] || continue
			__k=$(prepare_key_wep "$__k")
			append "$var" "wep_key$((__i - 1))=$__k" "$N"
		done
		wep_keyidx=$((key - 1))
		;;
	*)
		__k=$(prepare_key_wep "$key")
		append "$var" "wep_key0=$__k" "$N"
		;;
	esac
}

# The list items, each into its line of the block being built.
append_iw_roaming_consortium() { [ -n "$1" ] && _h_line "roaming_consortium=$1"; return 0; }
append_iw_anqp_elem() { [ -n "$1" ] && _h_line "anqp_elem=$1"; return 0; }
append_iw_nai_realm() { [ -n "$1" ] && _h_line "nai_realm=$1"; return 0; }
append_iw_venue_name() { _h_line "venue_name=$1"; }
append_iw_venue_url() { _h_line "venue_url=$1"; }
append_iw_domain_name() { _h_join "$1" ,; }
# hostapd reads the networks as MCC,MNC;MCC,MNC: a colon between them
# would make it refuse the whole file
append_iw_anqp_3gpp_cell_net() { _h_join "$1" ';'; }
append_hs20_oper_friendly_name() { _h_line "hs20_oper_friendly_name=$1"; }
append_hs20_conn_capab() { [ -n "$1" ] && _h_line "hs20_conn_capab=$1"; return 0; }
append_operator_icon() { _h_line "operator_icon=$1"; }
append_radius_acct_req_attr() { [ -n "$1" ] && _h_line "radius_acct_req_attr=$1"; return 0; }
append_radius_auth_req_attr() { [ -n "$1" ] && _h_line "radius_auth_req_attr=$1"; return 0; }
append_airtime_sta_weight() { [ -n "$1" ] && _h_line "airtime_sta_weight=$1"; return 0; }

# _h_join <item> <separator>: items gathered in _h_joined.
_h_join() {
	if [ -n "$_h_joined" ]; then
		_h_joined="$_h_joined$2$1"
	else
		_h_joined=$1
	fi
}

# _h_cfg_get <variable> <section> <option>: a value of the wireless package,
# refused when it holds a line break.
_h_cfg_get() {
	config_get "$1" "$2" "$3"
	_h_check "$1"
}

# append_hs20_icon <section>: an hs20-icon section of the package.
append_hs20_icon() {
	local width height lang type path
	_h_cfg_get width "$1" width
	_h_cfg_get height "$1" height
	_h_cfg_get lang "$1" lang
	_h_cfg_get type "$1" type
	_h_cfg_get path "$1" path
	_h_line "hs20_icon=$width:$height:$lang:$type:$1:$path"
}

append_hs20_icons() {
	config_foreach append_hs20_icon hs20-icon
}

append_osu_provider_friendly_name() {
	_h_bad_value "$1" && _h_badopt=${_h_badopt:-osu_friendly_name}
	_h_line "osu_friendly_name=$1"
}

append_osu_provider_service_desc() {
	_h_bad_value "$1" && _h_badopt=${_h_badopt:-osu_service_desc}
	_h_line "osu_service_desc=$1"
}

append_osu_icon() {
	_h_bad_value "$1" && _h_badopt=${_h_badopt:-osu_icon}
	_h_line "osu_icon=$1"
}

# append_osu_provider <item>: the item names an osu-provider section.
append_osu_provider() {
	local __t osu_server_uri osu_nai osu_nai2 osu_method
	config_get __t "$1" TYPE
	[ "$__t" = osu-provider ] || return 0
	_h_cfg_get osu_server_uri "$1" osu_server_uri
	_h_cfg_get osu_nai "$1" osu_nai
	_h_cfg_get osu_nai2 "$1" osu_nai2
	_h_cfg_get osu_method "$1" osu_method
	_h_line "# provider $1"
	_h_line "osu_server_uri=$osu_server_uri"
	_h_line "osu_nai=$osu_nai"
	_h_line "osu_nai2=$osu_nai2"
	_h_line "osu_method_list=$osu_method"
	config_list_foreach "$1" osu_service_desc append_osu_provider_service_desc
	config_list_foreach "$1" osu_friendly_name append_osu_provider_friendly_name
	config_list_foreach "$1" osu_icon append_osu_icon
	_h_line ""
}

# hostapd_set_bss_options <variable> <phy> <vif>: the BSS block of the
# selected interface config up to its config_id line, appended to the
# variable; the text that digest is taken of in _h_fold. Returns 1, adding
# nothing, when the access point cannot be served as configured.
hostapd_set_bss_options() {
	local var="$1" phy="$2"
	local _h_out='' _h_badopt='' _h_joined='' __x __item vlan_possible='' wps_possible='' wps_not_configured=''
	local wpa wpa_cipher wpa_pairwise auth_type auth_mode_open auth_mode_shared auth_osen
	local wpa_key_mgmt='' wep_keyidx config_id

	local ssid wds wmm uapsd hidden utf8_ssid maxassoc max_inactivity disassoc_low_ack
	local isolate short_preamble skip_inactivity_poll tdls_prohibit
	local wep_rekey eap_reauth_period wpa_group_rekey wpa_pair_rekey wpa_master_rekey
	local wpa_strict_rekey wpa_disable_eapol_key_retries rsn_preauth auth_cache ieee80211w
	local eapol_version auth_server server auth_secret key auth_port port
	local acct_server acct_secret acct_port acct_interval bss_load_update_period
	local chan_util_avg_period dae_client dae_secret dae_port nasid ownip radius_client_addr
	local iapp_interface ieee80211w_mgmt_cipher dynamic_vlan vlan_naming vlan_no_bridge
	local vlan_tagged_interface vlan_bridge vlan_file wpa_psk_file multi_ap
	local wps_pushbutton wps_label ext_registrar wps_pbc_in_m1 wps_ap_setup_locked
	local wps_independent wps_device_type wps_device_name wps_manufacturer wps_pin
	local multi_ap_backhaul_ssid multi_ap_backhaul_key wnm_sleep_mode wnm_sleep_mode_no_keys
	local bss_transition time_advertisement time_zone vendor_elements ieee80211k
	local rrm_neighbor_report rrm_beacon_report ftm_responder stationary_ap lci civic
	local ieee80211r pmk_r1_push ft_psk_generate_local ft_over_ds r0_key_lifetime
	local reassociation_deadline mobility_domain r1_key_holder r0kh r1kh
	local ieee80211w_max_timeout ieee80211w_retry_timeout macfilter macfile maclist
	local sae_require_mfp owe_transition_bssid owe_transition_ssid
	local iw_enabled iw_internet iw_asra iw_esr iw_uesa iw_access_network_type iw_venue_group
	local iw_venue_type iw_ipaddr_type_availability iw_gas_address3 iw_hessid
	local iw_network_auth_type iw_qos_map_set iw_domain_name iw_anqp_3gpp_cell_net
	local hs20 disable_dgaf osen anqp_domain_id hs20_deauth_req_timeout osu_provider
	local osu_ssid hs20_wan_metrics hs20_operating_class hs20_t_c_filename hs20_t_c_timestamp
	local hs20_t_c_server_url airtime_bss_weight airtime_bss_limit multicast_to_unicast
	local per_sta_vif hostapd_bss_options request_cui eap_server eap_user_file ca_cert
	local server_cert private_key private_key_passwd server_id

	wireless_vif_parse_encryption

	_h_vars ssid wmm:1 uapsd:1 hidden:0 utf8_ssid:1 maxassoc max_inactivity \
		disassoc_low_ack:1 isolate short_preamble:1 skip_inactivity_poll:0 tdls_prohibit \
		wep_rekey eap_reauth_period wpa_group_rekey wpa_pair_rekey wpa_master_rekey \
		wpa_strict_rekey wpa_disable_eapol_key_retries:0 rsn_preauth auth_cache ieee80211w \
		eapol_version auth_server server auth_secret key auth_port port \
		acct_server acct_secret acct_port:1813 acct_interval \
		bss_load_update_period:60 chan_util_avg_period:600 \
		dae_client dae_secret dae_port:3799 nasid ownip radius_client_addr \
		iapp_interface ieee80211w_mgmt_cipher dynamic_vlan vlan_naming:1 vlan_no_bridge \
		vlan_tagged_interface vlan_bridge vlan_file wpa_psk_file multi_ap:0 \
		wps_pushbutton:0 wps_label:0 ext_registrar:0 wps_pbc_in_m1:0 wps_ap_setup_locked \
		wps_independent:1 wps_device_type:6-0050F204-1 "wps_device_name:Vantrel AP" \
		wps_manufacturer:Vantrel wps_pin multi_ap_backhaul_ssid multi_ap_backhaul_key \
		wnm_sleep_mode:0 wnm_sleep_mode_no_keys:0 bss_transition:0 time_advertisement \
		time_zone vendor_elements ieee80211k rrm_neighbor_report rrm_beacon_report \
		ftm_responder stationary_ap:0 lci civic \
		ieee80211r pmk_r1_push:0 ft_psk_generate_local ft_over_ds:1 \
		r0_key_lifetime:10000 reassociation_deadline:1000 mobility_domain r1_key_holder \
		ieee80211w_max_timeout ieee80211w_retry_timeout macfilter macfile \
		sae_require_mfp owe_transition_bssid owe_transition_ssid \
		iw_enabled iw_internet:1 iw_asra:0 iw_esr:0 iw_uesa:0 iw_access_network_type \
		iw_venue_group iw_venue_type iw_ipaddr_type_availability iw_gas_address3 iw_hessid \
		iw_network_auth_type "iw_qos_map_set:0,0,2,16,1,1,255,255,18,22,24,38,40,40,44,46,48,56" \
		hs20 disable_dgaf:1 osen:0 anqp_domain_id:0 hs20_deauth_req_timeout:60 \
		osu_ssid hs20_wan_metrics hs20_operating_class hs20_t_c_filename hs20_t_c_timestamp \
		hs20_t_c_server_url airtime_bss_weight:0 airtime_bss_limit:0 \
		multicast_to_unicast:0 per_sta_vif:0 request_cui:0 eap_server:0 eap_user_file \
		ca_cert server_cert private_key private_key_passwd server_id
	_h_check network_bridge network_ifname
	_h_ifname_ok "$ifname" || _h_badopt=${_h_badopt:-ifname}

	# 2.1 to 2.5: limits and the general switches
	_h_line "ctrl_interface=/var/run/hostapd"
	_h_gt0 "$isolate" && _h_line "ap_isolate=$isolate"
	_h_gt0 "$maxassoc" && _h_line "max_num_sta=$maxassoc"
	_h_gt0 "$max_inactivity" && _h_line "ap_max_inactivity=$max_inactivity"
	_h_gt0 "$airtime_bss_weight" && _h_line "airtime_bss_weight=$airtime_bss_weight"
	_h_gt0 "$airtime_bss_limit" && _h_line "airtime_bss_limit=$airtime_bss_limit"
	_h_each airtime_sta_weight append_airtime_sta_weight
	_h_line "bss_load_update_period=$bss_load_update_period"
	_h_line "chan_util_avg_period=$chan_util_avg_period"
	_h_line "disassoc_low_ack=$disassoc_low_ack"
	_h_line "skip_inactivity_poll=$skip_inactivity_poll"
	_h_line "preamble=$short_preamble"
	_h_line "wmm_enabled=$wmm"
	_h_line "ignore_broadcast_ssid=$hidden"
	_h_line "uapsd_advertisement_enabled=$uapsd"
	_h_line "utf8_ssid=$utf8_ssid"
	_h_line "multi_ap=$multi_ap"
	_h_opt vendor_elements "$vendor_elements"
	_h_gt0 "$tdls_prohibit" && _h_line "tdls_prohibit=$tdls_prohibit"

	# 2.6: rekeying, NAS identifier, accounting, the type's defaults
	if _h_gt0 "$wpa"; then
		_h_opt wpa_group_rekey "$wpa_group_rekey"
		_h_opt wpa_ptk_rekey "$wpa_pair_rekey"
		_h_opt wpa_gmk_rekey "$wpa_master_rekey"
		_h_opt wpa_strict_rekey "$wpa_strict_rekey"
	fi
	_h_opt nas_identifier "$nasid"
	if [ -n "$acct_server" ]; then
		_h_line "acct_server_addr=$acct_server"
		_h_line "acct_server_port=$acct_port"
		_h_opt acct_server_shared_secret "$acct_secret"
		_h_opt radius_acct_interim_interval "$acct_interval"
		_h_each radius_acct_req_attr append_radius_acct_req_attr
	fi

	case "$auth_type" in
	sae | owe | eap192 | eap-eap192)
		set_default ieee80211w 2
		set_default sae_require_mfp 1
		;;
	psk-sae)
		set_default ieee80211w 1
		set_default sae_require_mfp 1
		;;
	esac
	case "$auth_type" in
	sae) set_default ft_psk_generate_local 1 ;;
	psk-sae | psk) set_default ft_psk_generate_local 1 ;;
	*) set_default ft_psk_generate_local 0 ;;
	esac
	set_default eapol_version $((wpa & 1))
	_h_opt sae_require_mfp "$sae_require_mfp"

	# 2.7: the lines of the authentication type
	case "$auth_type" in
	none | owe)
		[ -n "$owe_transition_ssid" ] && _h_line "owe_transition_ssid=\"$owe_transition_ssid\""
		_h_opt owe_transition_bssid "$owe_transition_bssid"
		wps_possible=1
		wps_not_configured=1
		;;
	psk | sae | psk-sae)
		_h_check_psk "$key" || return 1
		if [ "${#key}" -eq 64 ]; then
			_h_line "wpa_psk=$key"
		elif [ -n "$key" ]; then
			_h_line "wpa_passphrase=$key"
		elif [ -z "$wpa_psk_file" ]; then
			wireless_setup_vif_failed INVALID_WPA_PSK
			return 1
		fi
		[ -n "$wpa_psk_file" ] || wpa_psk_file="/var/run/hostapd-$ifname.psk"
		_h_line "wpa_psk_file=$wpa_psk_file"
		case "$eapol_version" in
		1 | 2) _h_line "eapol_version=$eapol_version" ;;
		esac
		set_default dynamic_vlan 0
		vlan_possible=1
		wps_possible=1
		;;
	eap | eap192 | eap-eap192)
		set_default auth_server "$server"
		set_default auth_port "$port"
		set_default auth_secret "$key"
		set_default auth_port 1812
		if ! _h_gt0 "$eap_server"; then
			_h_line "auth_server_addr=$auth_server"
			_h_line "auth_server_port=$auth_port"
			_h_line "auth_server_shared_secret=$auth_secret"
		fi
		_h_gt0 "$request_cui" && _h_line "radius_request_cui=$request_cui"
		_h_opt eap_reauth_period "$eap_reauth_period"
		if [ -n "$dae_client" ] && [ -n "$dae_secret" ]; then
			_h_line "radius_das_port=$dae_port"
			_h_line "radius_das_client=$dae_client $dae_secret"
		fi
		_h_each radius_auth_req_attr append_radius_auth_req_attr
		_h_opt own_ip_addr "$ownip"
		_h_opt radius_client_addr "$radius_client_addr"
		_h_line "eapol_key_index_workaround=1"
		_h_line "ieee8021x=1"
		case "$eapol_version" in
		1 | 2) _h_line "eapol_version=$eapol_version" ;;
		esac
		vlan_possible=1
		;;
	wep)
		local wep_lines=''
		hostapd_append_wep_key wep_lines
		[ -n "$wep_lines" ] && _h_line "$wep_lines"
		_h_line "wep_default_key=$wep_keyidx"
		_h_opt wep_rekey_period "$wep_rekey"
		;;
	esac

	# 2.8
	_h_line "auth_algs=$((auth_mode_shared * 2 + auth_mode_open))"
	_h_line "wpa=$wpa"
	_h_opt wpa_pairwise "$wpa_pairwise"

	# 2.9: WPS, with the Multi-AP backhaul credentials
	local config_methods=''
	_h_gt0 "$wps_pushbutton" && append config_methods push_button
	_h_gt0 "$wps_label" && append config_methods label
	[ "$multi_ap" = 1 ] && wps_possible=
	if [ -n "$wps_possible" ] && [ -n "$config_methods" ]; then
		local wps_state=2
		[ -n "$wps_not_configured" ] && wps_state=1
		_h_gt0 "$ext_registrar" && [ -n "$network_bridge" ] &&
			_h_line "upnp_iface=$network_bridge"
		_h_line "eap_server=1"
		_h_opt ap_pin "$wps_pin"
		_h_line "wps_state=$wps_state"
		_h_line "device_type=$wps_device_type"
		_h_line "device_name=$wps_device_name"
		_h_line "manufacturer=$wps_manufacturer"
		_h_line "config_methods=$config_methods"
		_h_line "wps_independent=$wps_independent"
		_h_opt ap_setup_locked "$wps_ap_setup_locked"
		_h_gt0 "$wps_pbc_in_m1" && _h_line "pbc_in_m1=$wps_pbc_in_m1"
		if _h_gt0 "$multi_ap" && [ -n "$multi_ap_backhaul_ssid" ]; then
			_h_line "multi_ap_backhaul_ssid=\"$multi_ap_backhaul_ssid\""
			if [ -n "$multi_ap_backhaul_key" ]; then
				_h_check_psk "$multi_ap_backhaul_key" || return 1
				if [ "${#multi_ap_backhaul_key}" -eq 64 ]; then
					_h_line "multi_ap_backhaul_wpa_psk=$multi_ap_backhaul_key"
				else
					_h_line "multi_ap_backhaul_wpa_passphrase=$multi_ap_backhaul_key"
				fi
			fi
		fi
	fi

	# 2.10 to 2.13
	_h_line "ssid=$ssid"
	if [ -n "$network_bridge" ]; then
		_h_line "bridge=$network_bridge"
		_h_line "wds_bridge="
	fi
	_h_opt snoop_iface "$network_ifname"
	if [ -n "$iapp_interface" ]; then
		local iapp_dev
		# the status queries only where an access point needs them
		command -v network_get_device > /dev/null || . /lib/functions/network.sh
		network_get_device iapp_dev "$iapp_interface" || iapp_dev=$iapp_interface
		_h_check iapp_dev
		_h_line "iapp_interface=$iapp_dev"
	fi

	# 2.14 to 2.16: network management, radio and timing measurement
	_h_opt time_advertisement "$time_advertisement"
	_h_opt time_zone "$time_zone"
	if [ "$wnm_sleep_mode" = 1 ]; then
		_h_line "wnm_sleep_mode=1"
		[ "$wnm_sleep_mode_no_keys" = 1 ] && _h_line "wnm_sleep_mode_no_keys=1"
	fi
	[ "$bss_transition" = 1 ] && _h_line "bss_transition=1"
	if [ "$ieee80211k" = 1 ]; then
		set_default rrm_neighbor_report 1
		set_default rrm_beacon_report 1
	else
		set_default rrm_neighbor_report 0
		set_default rrm_beacon_report 0
	fi
	[ "$rrm_neighbor_report" = 1 ] && _h_line "rrm_neighbor_report=1"
	[ "$rrm_beacon_report" = 1 ] && _h_line "rrm_beacon_report=1"
	if [ "$ftm_responder" = 1 ]; then
		_h_iw_info "$phy"
		case "$_h_iw_text" in
		*ENABLE_FTM_RESPONDER*)
			_h_line "ftm_responder=1"
			[ "$stationary_ap" = 1 ] && _h_line "stationary_ap=1"
			_h_opt lci "$lci"
			_h_opt civic "$civic"
			;;
		esac
	fi

	# 2.17: fast transition and key management
	if _h_gt0 "$wpa"; then
		if _h_gt0 "$ieee80211r"; then
			if [ -z "$mobility_domain" ]; then
				_h_md_for "$ssid"
				mobility_domain=$_h_md
			fi
			_h_opt ft_iface "$network_ifname"
			_h_line "mobility_domain=$mobility_domain"
			_h_line "ft_psk_generate_local=$ft_psk_generate_local"
			_h_line "ft_over_ds=$ft_over_ds"
			_h_line "reassociation_deadline=$reassociation_deadline"
			if [ -z "$nasid" ]; then
				_h_strip "$macaddr" :
				_h_line "nas_identifier=$_h_stripped"
			fi
			if [ "$ft_psk_generate_local" = 0 ]; then
				local __kh_secret="$auth_secret" __kh_key __n0 __n1
				# Without a RADIUS secret the key-holder key would follow from
				# the SSID alone; a passphrase is the secret the access points
				# of the mobility domain share.
				case "$auth_type" in
				psk | sae | psk-sae) [ -n "$__kh_secret" ] || __kh_secret=$key ;;
				esac
				json_get_keys __n0 r0kh
				json_get_keys __n1 r1kh
				if [ -z "$__n0" ] || [ -z "$__n1" ]; then
					_h_md5 "$mobility_domain/$__kh_secret"
					__kh_key=$_h_digest
				fi
				_h_opt r1_key_holder "$r1_key_holder"
				_h_line "r0_key_lifetime=$r0_key_lifetime"
				_h_line "pmk_r1_push=$pmk_r1_push"
				if [ -n "$__n0" ]; then
					_h_each r0kh _h_kh_r0
				else
					_h_kh_r0 "ff:ff:ff:ff:ff:ff,*,$__kh_key"
				fi
				if [ -n "$__n1" ]; then
					_h_each r1kh _h_kh_r1
				else
					_h_kh_r1 "00:00:00:00:00:00,00:00:00:00:00:00,$__kh_key"
				fi
			fi
		fi
		_h_line "wpa_disable_eapol_key_retries=$wpa_disable_eapol_key_retries"
		hostapd_append_wpa_key_mgmt
		_h_opt wpa_key_mgmt "$wpa_key_mgmt"
	fi

	# 2.18: pre-authentication, key caching, management frame protection
	if [ "$wpa" -ge 2 ] 2>/dev/null; then
		if [ -n "$network_bridge" ] && [ "$rsn_preauth" = 1 ]; then
			set_default auth_cache 1
			_h_line "rsn_preauth=1"
			_h_line "rsn_preauth_interfaces=$network_bridge"
		else
			case "$auth_type" in
			sae | owe | psk-sae) set_default auth_cache 1 ;;
			*) set_default auth_cache 0 ;;
			esac
		fi
		_h_line "okc=$auth_cache"
		[ "$auth_cache" = 0 ] && _h_line "disable_pmksa_caching=1"
		case "$ieee80211w" in
		0 | 1 | 2)
			_h_line "ieee80211w=$ieee80211w"
			if [ "$ieee80211w" -gt 0 ]; then
				_h_line "group_mgmt_cipher=${ieee80211w_mgmt_cipher:-AES-128-CMAC}"
				_h_opt assoc_sa_query_max_timeout "$ieee80211w_max_timeout"
				_h_opt assoc_sa_query_retry_timeout "$ieee80211w_retry_timeout"
			fi
			;;
		esac
	fi

	# 2.19: MAC filter
	local _macfile="/var/run/hostapd-$ifname.maclist"
	case "$macfilter" in
	allow)
		_h_line "macaddr_acl=1"
		_h_line "accept_mac_file=$_macfile"
		vlan_possible=1
		;;
	deny)
		_h_line "macaddr_acl=0"
		_h_line "deny_mac_file=$_macfile"
		;;
	*) _macfile= ;;
	esac

	# 2.20: dynamic VLAN
	if [ -n "$vlan_possible" ] && [ -n "$dynamic_vlan" ]; then
		_h_line "dynamic_vlan=$dynamic_vlan"
		_h_line "vlan_naming=$vlan_naming"
		if [ -n "$vlan_bridge" ]; then
			_h_line "vlan_bridge=$vlan_bridge"
		else
			set_default vlan_no_bridge 1
		fi
		_h_line "vlan_no_bridge=$vlan_no_bridge"
		_h_opt vlan_tagged_interface "$vlan_tagged_interface"
		[ -n "$vlan_file" ] || vlan_file="/var/run/hostapd-$ifname.vlan"
		_h_line "vlan_file=$vlan_file"
	fi

	# 2.21: interworking
	if [ "$iw_enabled" = 1 ]; then
		_h_line "interworking=1"
		_h_line "internet=$iw_internet"
		_h_line "asra=$iw_asra"
		_h_line "esr=$iw_esr"
		_h_line "uesa=$iw_uesa"
		_h_opt access_network_type "$iw_access_network_type"
		_h_opt hessid "$iw_hessid"
		_h_opt venue_group "$iw_venue_group"
		_h_opt venue_type "$iw_venue_type"
		_h_opt network_auth_type "$iw_network_auth_type"
		_h_opt gas_address3 "$iw_gas_address3"
		_h_each iw_roaming_consortium append_iw_roaming_consortium
		_h_each iw_anqp_elem append_iw_anqp_elem
		_h_each iw_nai_realm append_iw_nai_realm
		_h_each iw_venue_name append_iw_venue_name
		_h_each iw_venue_url append_iw_venue_url
		_h_joined=
		_h_each iw_domain_name append_iw_domain_name
		_h_opt domain_name "$_h_joined"
		_h_joined=
		_h_each iw_anqp_3gpp_cell_net append_iw_anqp_3gpp_cell_net
		_h_opt anqp_3gpp_cell_net "$_h_joined"
	fi
	case "$iw_qos_map_set" in
	*,*) _h_line "qos_map_set=$iw_qos_map_set" ;;
	esac

	# 2.22: Hotspot 2.0
	if [ "$hs20" = 1 ]; then
		_h_line "hs20=1"
		command -v config_load > /dev/null || . /lib/functions.sh
		config_load wireless
		append_hs20_icons
		_h_line "disable_dgaf=$disable_dgaf"
		_h_line "osen=$osen"
		_h_line "anqp_domain_id=$anqp_domain_id"
		_h_line "hs20_deauth_req_timeout=$hs20_deauth_req_timeout"
		_h_opt osu_ssid "$osu_ssid"
		_h_opt hs20_wan_metrics "$hs20_wan_metrics"
		_h_opt hs20_operating_class "$hs20_operating_class"
		_h_opt hs20_t_c_filename "$hs20_t_c_filename"
		_h_opt hs20_t_c_timestamp "$hs20_t_c_timestamp"
		_h_opt hs20_t_c_server_url "$hs20_t_c_server_url"
		_h_each hs20_oper_friendly_name append_hs20_oper_friendly_name
		_h_each hs20_conn_capab append_hs20_conn_capab
		_h_each osu_provider append_osu_provider
		_h_each operator_icon append_operator_icon
	fi

	# 2.23: the built-in EAP server
	if [ "$eap_server" = 1 ]; then
		_h_line "eap_server=1"
		_h_opt eap_user_file "$eap_user_file"
		_h_opt ca_cert "$ca_cert"
		_h_opt server_cert "$server_cert"
		_h_opt private_key "$private_key"
		_h_opt private_key_passwd "$private_key_passwd"
		_h_opt server_id "$server_id"
	fi

	# 2.24, 2.25
	_h_gt0 "$multicast_to_unicast" && _h_line "multicast_to_unicast=$multicast_to_unicast"
	_h_gt0 "$per_sta_vif" && _h_line "per_sta_vif=$per_sta_vif"
	# raw lines by design: each word a line of its own
	json_get_values hostapd_bss_options hostapd_bss_options
	set -f
	for __x in $hostapd_bss_options; do
		_h_line "$__x"
	done
	set +f

	if [ -n "$_h_badopt" ]; then
		echo "Option $_h_badopt of interface ${_w_iface-} holds an invalid value"
		wireless_setup_vif_failed INVALID_VALUE
		return 1
	fi

	# The list file only once the section stands.
	if [ -n "$_macfile" ]; then
		_h_private_file "$_macfile"
		_h_each maclist _h_maclist_entry
		[ -f "$macfile" ] && cat "$macfile" >> "$_macfile"
	fi
	case "$auth_type" in
	psk | sae | psk-sae) _h_private_touch "$wpa_psk_file" ;;
	esac
	[ -n "$vlan_possible" ] && [ -n "$dynamic_vlan" ] && _h_private_touch "$vlan_file"

	# 2.26: config_id is the digest of the block, its lines and blank runs
	# folded: the text in _h_fold. The caller adds the line behind the
	# block once every block of the radio is known, so that one md5sum
	# reads them all.
	set -f
	# shellcheck disable=SC2086 # split on purpose: line breaks and blank runs fold
	set -- $_h_out
	set +f
	_h_fold="$*"

	append "$var" "${_h_out%"$N"}" "$N"
	return 0
}

_h_kh_r0() {
	_h_strip "$1" , ' '
	_h_line "r0kh=$_h_stripped"
}

_h_kh_r1() {
	_h_strip "$1" , ' '
	_h_line "r1kh=$_h_stripped"
}

# _h_strip <text> <character> [<replacement>]: the text with every such
# character replaced (or removed), in _h_stripped.
_h_strip() {
	local __r="$1"
	_h_stripped=
	while :; do
		case "$__r" in
		*"$2"*)
			_h_stripped="$_h_stripped${__r%%"$2"*}${3-}"
			__r=${__r#*"$2"}
			;;
		*)
			_h_stripped="$_h_stripped$__r"
			return 0
			;;
		esac
	done
}

_h_maclist_entry() {
	printf '%s\n' "$1" >> "$_macfile"
}

# _h_check_psk <key>: a key hostapd takes: a passphrase of 8 to 63
# characters or 64 hexadecimal digits (an empty key is for the caller).
# Otherwise the access point fails; hostapd would refuse the whole file.
_h_check_psk() {
	local __l=${#1}
	[ "$__l" -eq 0 ] && return 0
	if _h_bad_value "$1"; then
		:
	elif [ "$__l" -ge 8 ] && [ "$__l" -le 63 ]; then
		return 0
	elif [ "$__l" -eq 64 ]; then
		case "$1" in
		*[!0-9a-fA-F]*) ;;
		*) return 0 ;;
		esac
	fi
	wireless_setup_vif_failed INVALID_WPA_PSK
	return 1
}

# hostapd_set_vlan <ifname>: the VLAN file of the access point from its
# wifi-vlan sections.
hostapd_set_vlan() {
	local ifname="$1"
	_h_ifname_ok "$ifname" || return 1
	_h_stale_mark "/var/run/hostapd-$ifname.vlan"
	_h_set_ok=0
	for_each_vlan _h_vlan_entry "$ifname"
	return "$_h_set_ok"
}

_h_vlan_entry() {
	local ifname="$1" section="$2" name vid
	json_get_vars name vid
	if _h_bad_value "$name" || _h_bad_value "$vid"; then
		echo "VLAN $section of interface $ifname holds an invalid value"
		_h_set_ok=1
		return 0
	fi
	_h_private_touch "/var/run/hostapd-$ifname.vlan"
	printf '%s %s\n' "$vid" "$ifname-$name" >> "/var/run/hostapd-$ifname.vlan"
	wireless_add_vlan "$section" "$ifname-$name"
}

# hostapd_set_psk <ifname>: the station key file of the access point from
# its wifi-station sections.
hostapd_set_psk() {
	local ifname="$1"
	_h_ifname_ok "$ifname" || return 1
	_h_stale_mark "/var/run/hostapd-$ifname.psk"
	_h_set_ok=0
	for_each_station _h_psk_entry "$ifname"
	return "$_h_set_ok"
}

_h_psk_entry() {
	local ifname="$1" section="$2" mac key vid
	json_get_vars mac key vid
	if _h_bad_value "$mac" || _h_bad_value "$key" || _h_bad_value "$vid"; then
		echo "Station $section of interface $ifname holds an invalid value"
		_h_set_ok=1
		return 0
	fi
	_h_private_touch "/var/run/hostapd-$ifname.psk"
	printf '%s %s %s\n' "${vid:+vlanid=$vid }" "${mac:-00:00:00:00:00:00}" "$key" \
		>> "/var/run/hostapd-$ifname.psk"
}

# The wpa_supplicant side: one file per station, mesh or encrypted ad-hoc
# interface, /var/run/wpa_supplicant-<ifname>.conf, handed to the running
# daemon over the bus. Working values of one interface: _w_mode, _w_driver
# and the network block being built in _s_net.

# _s_line <text>: one indented line of the network block.
_s_line() {
	_s_net="$_s_net	$1$N"
}

# _s_paths <ifname>: the file and the control socket of the interface.
_s_paths() {
	_s_config="/var/run/wpa_supplicant-$1.conf"
	_s_ctrl="/var/run/wpa_supplicant/$1"
}

# wpa_supplicant_teardown_interface <ifname>
wpa_supplicant_teardown_interface() {
	_h_ifname_ok "$1" || return 1
	_s_paths "$1"
	rm -rf "$_s_ctrl" "$_s_config"
}

# wpa_supplicant_prepare_interface <ifname> <driver>: the bridge rule, the
# Multi-AP marker and the three global lines of the selected interface.
wpa_supplicant_prepare_interface() {
	local ifname="$1" mode wds multi_ap ap_scan='' _h_badopt=''
	_w_driver="$2"
	_s_net=

	if ! _h_ifname_ok "$ifname"; then
		echo "Invalid interface name for the wpa_supplicant configuration"
		wireless_setup_vif_failed INVALID_VALUE
		return 1
	fi
	json_get_vars mode wds:0 multi_ap:0
	if [ -n "${network_bridge-}" ]; then
		case "$mode" in
		adhoc)
			wireless_setup_vif_failed BRIDGE_NOT_ALLOWED
			return 1
			;;
		sta)
			if [ "$wds" != 1 ] && [ "$multi_ap" != 1 ]; then
				wireless_setup_vif_failed BRIDGE_NOT_ALLOWED
				return 1
			fi
			;;
		esac
	fi
	_h_check country scan_list
	if [ -n "$_h_badopt" ]; then
		echo "Option $_h_badopt of the radio holds an invalid value"
		wireless_setup_vif_failed INVALID_VALUE
		return 1
	fi

	_w_mode=$mode
	[ "$mode" = adhoc ] && ap_scan="ap_scan=2"
	_s_paths "$ifname"
	if [ "$multi_ap" = 1 ]; then
		: > "$_s_config.is_multiap"
	else
		rm -f "$_s_config.is_multiap"
	fi
	wpa_supplicant_teardown_interface "$ifname"
	# identities, passwords and keys: readable by root only
	_h_private_file "$_s_config"
	printf '%s\n%s\n%s\n' "${scan_list:+freq_list=$scan_list}" "$ap_scan" \
		"${country:+country=$country}" >> "$_s_config"
	return 0
}

# wpa_supplicant_add_rate <variable> <kb/s>: the rate in Mb/s (5500 gives
# 5.5), comma-separated.
wpa_supplicant_add_rate() {
	local __r __t
	case "$2" in
	'' | *[!0-9]*) return 0 ;;
	esac
	__r=$(($2 / 1000))
	__t=$((($2 % 1000) / 100))
	[ "$__t" -ne 0 ] && __r="$__r.$__t"
	append "$1" "$__r" ","
}

# wpa_supplicant_set_fixed_freq <MHz> <htmode>: the fixed-frequency lines.
wpa_supplicant_set_fixed_freq() {
	_s_line "fixed_freq=1"
	_s_line "frequency=$1"
	case "$2" in
	NOHT) _s_line "disable_ht=1" ;;
	HT20 | VHT20 | HE20) _s_line "disable_ht40=1" ;;
	HT40* | VHT40 | VHT80 | VHT160 | HE40 | HE80 | HE160) _s_line "ht40=1" ;;
	esac
	case "$2" in
	VHT*) _s_line "vht=1" ;;
	esac
	case "$2" in
	VHT80 | HE80) _s_line "max_oper_chwidth=1" ;;
	VHT160 | HE160) _s_line "max_oper_chwidth=2" ;;
	VHT20 | VHT40 | HE20 | HE40) _s_line "max_oper_chwidth=0" ;;
	*) _s_line "disable_vht=1" ;;
	esac
}

# _s_match <suffix>: the certificate match lines (suffix 2 for the inner
# method's).
_s_match() {
	local __s __l
	eval "__s=\${subject_match$1}"
	[ -n "$__s" ] && _s_line "subject_match$1=\"$__s\""
	for __l in altsubject_match domain_match domain_suffix_match; do
		json_get_values __s "$__l$1"
		_h_check __s
		_h_strip "$__s" ' ' ';'
		[ -n "$_h_stripped" ] && _s_line "$__l$1=\"$_h_stripped\""
	done
	return 0
}

# _s_system_ca <path>: the system bundle when asked for and present.
_s_system_ca() {
	[ "$1" = 1 ] && [ -f /etc/ssl/certs/ca-certificates.crt ]
}

# _s_eap: the 802.1X lines of the selected interface.
_s_eap() {
	local eap_type identity anonymous_identity ca_cert ca_cert_usesystem client_cert
	local priv_key priv_key_pwd auth password ca_cert2 ca_cert2_usesystem client_cert2
	local priv_key2 priv_key2_pwd subject_match subject_match2 __m __p __e
	json_get_vars eap_type identity anonymous_identity ca_cert ca_cert_usesystem \
		client_cert priv_key priv_key_pwd auth:MSCHAPV2 password ca_cert2 \
		ca_cert2_usesystem client_cert2 priv_key2 priv_key2_pwd subject_match subject_match2
	_h_check eap_type identity anonymous_identity ca_cert client_cert priv_key \
		priv_key_pwd auth password ca_cert2 client_cert2 priv_key2 priv_key2_pwd \
		subject_match subject_match2

	_s_system_ca "$ca_cert_usesystem" && ca_cert=/etc/ssl/certs/ca-certificates.crt
	[ -n "$ca_cert" ] && _s_line "ca_cert=\"$ca_cert\""
	[ -n "$identity" ] && _s_line "identity=\"$identity\""
	[ -n "$anonymous_identity" ] && _s_line "anonymous_identity=\"$anonymous_identity\""
	case "$eap_type" in
	tls)
		_s_line "client_cert=\"$client_cert\""
		_s_line "private_key=\"$priv_key\""
		_s_line "private_key_passwd=\"$priv_key_pwd\""
		_s_match ''
		;;
	fast | peap | ttls)
		if [ "$auth" = EAP-TLS ]; then
			_s_system_ca "$ca_cert2_usesystem" && ca_cert2=/etc/ssl/certs/ca-certificates.crt
			[ -n "$ca_cert2" ] && _s_line "ca_cert2=\"$ca_cert2\""
			_s_line "client_cert2=\"$client_cert2\""
			_s_line "private_key2=\"$priv_key2\""
			_s_line "private_key2_passwd=\"$priv_key2_pwd\""
		else
			_s_line "password=\"$password\""
		fi
		_s_match ''
		case "$auth" in
		auth*) __m=$auth ;;
		EAP-*)
			__p="auth="
			[ "$eap_type" = ttls ] && __p="autheap="
			__m="$__p${auth#EAP-}"
			_s_match 2
			;;
		*) __m="auth=$auth" ;;
		esac
		_s_line "phase2=\"$__m\""
		;;
	esac
	case "$eap_type" in
	tls) __e=TLS ;;
	ttls) __e=TTLS ;;
	peap) __e=PEAP ;;
	fast) __e=FAST ;;
	*) __e=$(printf '%s' "$eap_type" | tr '[:lower:]' '[:upper:]') ;;
	esac
	_s_line "eap=$__e"
}

# wpa_supplicant_add_network <ifname> [<freq> <htmode> <noscan>]: the
# network block of the selected interface, appended to its file.
wpa_supplicant_add_network() {
	local ifname="$1" freq="${2-}" htmode="${3-}" noscan="${4-}" _h_badopt=''
	local wpa wpa_cipher wpa_pairwise auth_type auth_mode_open auth_mode_shared auth_osen
	local ssid bssid key mcast_rate ieee80211w ieee80211r mesh_id mesh_fwding
	local mesh_rssi_threshold multi_ap wep_keyidx __rates='' __mrate='' __r __l __wep=''
	local __bl __wl key_mgmt=NONE wpa_key_mgmt='' __scan="scan_ssid=1"

	_h_ifname_ok "$ifname" || return 1
	_s_paths "$ifname"
	_s_net=
	wireless_vif_parse_encryption
	json_get_vars ssid bssid key mcast_rate ieee80211w ieee80211r:0 mesh_id mesh_fwding \
		mesh_rssi_threshold multi_ap:0
	json_get_values __r basic_rate
	json_get_values __bl bssid_blacklist
	json_get_values __wl bssid_whitelist
	_h_check ssid bssid key mcast_rate ieee80211w mesh_id mesh_fwding \
		mesh_rssi_threshold __r __bl __wl freq htmode beacon_int
	case "$auth_type" in
	sae | owe | eap192 | eap-eap192) set_default ieee80211w 2 ;;
	psk-sae) set_default ieee80211w 1 ;;
	esac

	case "$_w_mode" in
	adhoc)
		_s_line "mode=1"
		[ -n "$freq" ] && wpa_supplicant_set_fixed_freq "$freq" "$htmode"
		[ "$noscan" = 1 ] && _s_line "noscan=1"
		__scan="scan_ssid=0"
		;;
	mesh)
		[ -n "$mesh_id" ] && ssid=$mesh_id
		_s_line "mode=5"
		[ -n "$mesh_fwding" ] && _s_line "mesh_fwding=$mesh_fwding"
		[ -n "$mesh_rssi_threshold" ] && _s_line "mesh_rssi_threshold=$mesh_rssi_threshold"
		[ -n "$freq" ] && wpa_supplicant_set_fixed_freq "$freq" "$htmode"
		[ "$noscan" = 1 ] && _s_line "noscan=1"
		key_mgmt=SAE
		__scan=
		;;
	sta)
		[ "$multi_ap" = 1 ] && _s_line "multi_ap_backhaul_sta=1"
		;;
	esac

	case "$auth_type" in
	owe)
		hostapd_append_wpa_key_mgmt
		key_mgmt=$wpa_key_mgmt
		;;
	wep)
		hostapd_append_wep_key __wep
		while IFS= read -r __l; do
			[ -n "$__l" ] && _s_line "$__l"
		done <<EOT
$__wep
EOT
		_s_line "wep_tx_keyidx=$wep_keyidx"
		;;
	psk | sae | psk-sae)
		if [ "$_w_mode" != mesh ]; then
			hostapd_append_wpa_key_mgmt
			key_mgmt=$wpa_key_mgmt
		fi
		if [ "${#key}" -eq 64 ]; then
			_s_line "psk=$key"
		elif [ "$_w_mode" = mesh ]; then
			_s_line "sae_password=\"$key\""
		else
			_s_line "psk=\"$key\""
		fi
		;;
	eap | eap192 | eap-eap192)
		hostapd_append_wpa_key_mgmt
		key_mgmt=$wpa_key_mgmt
		_s_eap
		;;
	esac

	if [ "$wpa_cipher" = GCMP ]; then
		_s_line "pairwise=GCMP"
		_s_line "group=GCMP"
	fi
	if [ "$_w_mode" != mesh ]; then
		case "$wpa" in
		1) _s_line "proto=WPA" ;;
		2) _s_line "proto=RSN" ;;
		esac
		case "$ieee80211w" in
		0 | 1 | 2) [ "$wpa" -ge 2 ] && _s_line "ieee80211w=$ieee80211w" ;;
		esac
	fi
	[ -n "$bssid" ] && _s_line "bssid=$bssid"
	_s_line "beacon_int=${beacon_int:-100}"
	[ -n "$__bl" ] && _s_line "bssid_blacklist=$__bl"
	[ -n "$__wl" ] && _s_line "bssid_whitelist=$__wl"
	for __l in $__r; do
		wpa_supplicant_add_rate __rates "$__l"
	done
	[ -n "$__rates" ] && _s_line "rates=$__rates"
	wpa_supplicant_add_rate __mrate "$mcast_rate"
	[ -n "$__mrate" ] && _s_line "mcast_rate=$__mrate"

	if [ -n "$_h_badopt" ]; then
		# a line break would start a line of its own in the daemon's file
		echo "Option $_h_badopt of interface ${_w_iface-} holds an invalid value"
		rm -f "$_s_config"
		_s_net=
		wireless_setup_vif_failed INVALID_VALUE
		return 1
	fi
	printf 'network={\n\t%s\n\tssid="%s"\n\tkey_mgmt=%s\n%s}\n' "$__scan" "$ssid" \
		"$key_mgmt" "$_s_net" >> "$_s_config"
	_s_net=
	return 0
}

# wpa_supplicant_run <ifname> [<hostapd_ctrl>]: hands the file to the
# daemon and reports its process.
wpa_supplicant_run() {
	local ifname="$1" hostapd_ctrl="${2-}" __msg __reply __pid='' __rc _s_ns
	_h_ifname_ok "$ifname" || return 1
	_s_paths "$ifname"
	vesk wait_for wpa_supplicant
	json_set_namespace _s_call _s_ns
	json_init
	json_add_string driver "${_w_driver:-wext}"
	json_add_string ctrl /var/run/wpa_supplicant
	json_add_string iface "$ifname"
	json_add_string config "$_s_config"
	[ -n "${network_bridge-}" ] && json_add_string bridge "$network_bridge"
	[ -n "$hostapd_ctrl" ] && json_add_string hostapd_ctrl "$hostapd_ctrl"
	__msg=$(json_dump)
	json_cleanup
	json_set_namespace "$_s_ns"
	__reply=$(vesk call wpa_supplicant config_add "$__msg")
	__rc=$?
	[ -n "$__reply" ] && __pid=$(printf '%s' "$__reply" | jsonfilter -e '@.pid')
	if [ "$__rc" -ne 0 ] || [ -z "$__pid" ]; then
		wireless_setup_vif_failed WPA_SUPPLICANT_FAILED
		[ "$__rc" -ne 0 ] || __rc=1
		return "$__rc"
	fi
	wireless_add_process "$__pid" /usr/sbin/wpa_supplicant 1 1
	return 0
}
