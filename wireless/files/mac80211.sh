#!/bin/sh
# The working values (channel, htmode, hwmode, band, auto_channel,
# hostapd_noscan, ...) come from the handler's setup run:
# shellcheck disable=SC2034,SC2154
# The mac80211 driver handler, run by varnid as
#   mac80211.sh '' dump
#   mac80211.sh mac80211 setup|teardown <radio> '<json>'
# It makes the radio's interfaces with iw, writes the hostapd file of the
# radio and the wpa_supplicant files of its stations and hands them to the
# wpad daemons over the bus.

. /lib/varnid/varnid-wireless.sh
. /lib/varnid/hostapd.sh
. /lib/varnid/mac80211.sh

init_wireless_driver "$@"

# The mesh parameters: declared as options and set with iw in this order.
MP_CONFIG_INT="mesh_retry_timeout mesh_confirm_timeout mesh_holding_timeout mesh_max_peer_links
	mesh_max_retries mesh_ttl mesh_element_ttl mesh_hwmp_max_preq_retries mesh_path_refresh_time
	mesh_min_discovery_timeout mesh_hwmp_active_path_timeout mesh_hwmp_preq_min_interval
	mesh_hwmp_net_diameter_traversal_time mesh_hwmp_rootmode mesh_hwmp_rann_interval
	mesh_gate_announcements mesh_sync_offset_max_neighor mesh_rssi_threshold
	mesh_hwmp_active_path_to_root_timeout mesh_hwmp_root_interval
	mesh_hwmp_confirmation_interval mesh_awake_window mesh_plink_timeout"
MP_CONFIG_BOOL="mesh_auto_open_plinks mesh_fwding"
MP_CONFIG_STRING="mesh_power_mode"

# mac80211_add_capabilities <variable> <mask> <NAME:bits:value:enable>...:
# the flags [NAME] whose bits the mask has (with the value, when given),
# concatenated in order.
mac80211_add_capabilities() {
	local __var="$1" __mask="$2" __e __name __bits __val __en __out=''
	shift 2
	for __e in "$@"; do
		__name=${__e%%:*}
		__e=${__e#*:}
		__bits=${__e%%:*}
		__e=${__e#*:}
		__val=${__e%%:*}
		__en=${__e#*:}
		[ -n "$__val" ] || __val=$__bits
		_h_gt0 "$__en" || continue
		[ "$((__mask & __bits))" -eq "$((__val))" ] || continue
		__out="${__out}[$__name]"
	done
	eval "$__var=\$__out"
}

# mac80211_add_he_capabilities <option:byte:bits:enable>...: option=1 for
# each enabled option whose hexadecimal byte has the bits; an option the
# hardware lacks is switched off.
mac80211_add_he_capabilities() {
	local __e __opt __byte __bits __en
	for __e in "$@"; do
		__opt=${__e%%:*}
		__e=${__e#*:}
		__byte=${__e%%:*}
		__e=${__e#*:}
		__bits=${__e%%:*}
		__en=${__e#*:}
		[ "$__en" = 0 ] && continue
		case "$__byte" in
		'' | *[!0-9a-fA-Fx]*) __byte=0 ;;
		0x*) ;;
		*) __byte=0x$__byte ;;
		esac
		if [ "$((__byte & __bits))" -ne 0 ]; then
			append base_cfg "$__opt=1" "$N"
		else
			eval "$__opt=0"
		fi
	done
}

# _m_caps <phy>: the capability words the hardware reports, from
# `iw phy <phy> info`: _m_ht_mask and _m_vht_mask OR-ed over every band,
# _m_he_phy and _m_he_mac the hexadecimal digits of the first HE lines.
_m_caps() {
	local __l __v IFS="$N"
	_m_ht_mask=0
	_m_vht_mask=0
	_m_he_phy=
	_m_he_mac=
	_h_iw_info "$1"
	# line by line without read, which takes a system call per byte
	set -f
	for __l in $_h_iw_text; do
		case "$__l" in
		*"HE PHY Capabilities"*"(0x"*)
			if [ -z "$_m_he_phy" ]; then
				__v=${__l#*(0x}
				_m_he_phy=${__v%%)*}
			fi
			;;
		*"HE MAC Capabilities"*"(0x"*)
			if [ -z "$_m_he_mac" ]; then
				__v=${__l#*(0x}
				_m_he_mac=${__v%%)*}
			fi
			;;
		*"VHT Capabilities"*"(0x"*)
			__v=${__l#*(0x}
			__v=${__v%%)*}
			case "$__v" in
			'' | *[!0-9a-fA-F]*) ;;
			*) _m_vht_mask=$((_m_vht_mask | 0x$__v)) ;;
			esac
			;;
		*Capabilities:*)
			__v=${__l#*Capabilities:}
			__v=${__v# }
			case "$__v" in
			0x*) __v=${__v#0x} ;;
			*) continue ;;
			esac
			case "$__v" in
			'' | *[!0-9a-fA-F]*) ;;
			*) _m_ht_mask=$((_m_ht_mask | 0x$__v)) ;;
			esac
			;;
		esac
	done
	set +f
	case "$_m_he_phy" in *[!0-9a-fA-F]*) _m_he_phy= ;; esac
	case "$_m_he_mac" in *[!0-9a-fA-F]*) _m_he_mac= ;; esac
}

# _m_byte <hex> <n>: byte n of a string of hexadecimal digits, in _m_b.
_m_byte() {
	local __h="$1" __n="$2" __rest
	while [ "$__n" -gt 0 ]; do
		__h=${__h#??}
		__n=$((__n - 1))
	done
	__rest=${__h#??}
	_m_b=${__h%"$__rest"}
	[ "${#_m_b}" -eq 2 ] || _m_b=00
}

# _m_min <variable> <field mask> <shift> <limit>: the field of the named
# mask lowered to the limit.
_m_lower() {
	local __m __f
	eval "__m=\$$1"
	__f=$(((__m & $2) >> $3))
	if [ "$4" -lt "$__f" ]; then
		__m=$(((__m & ~$2) | ($4 << $3)))
		eval "$1=\$__m"
	fi
}

# mac80211_hostapd_setup_base <phy>: the radio section of
# /var/run/hostapd-<phy>.conf from the radio's config.
mac80211_hostapd_setup_base() {
	local phy="$1" base_cfg='' __top
	local noscan ht_coex acs_exclude_dfs tx_burst channel_list ldpc greenfield short_gi_20
	local short_gi_40 tx_stbc rx_stbc max_amsdu dsss_cck_40 rxldpc short_gi_80 short_gi_160
	local tx_stbc_2by1 su_beamformer su_beamformee mu_beamformer mu_beamformee vht_txop_ps
	local htc_vht beamformee_antennas beamformer_antennas rx_antenna_pattern tx_antenna_pattern
	local vht_max_a_mpdu_len_exp vht_max_mpdu vht_link_adapt vht160 he_su_beamformer
	local he_su_beamformee he_mu_beamformer he_twt_required he_spr_sr_control
	local he_spr_non_srg_obss_pd_max_offset he_bss_color
	local _h_badopt='' ht_capab='' vht_capab='' enable_n='' enable_ac='' __flags
	local __ch __q __o=0 __width=0 __centre='' __conf_channel __rx

	if ! _h_ifname_ok "$phy"; then
		echo "Invalid phy name for the hostapd configuration"
		wireless_setup_failed INVALID_VALUE
		return 1
	fi

	_h_mobility_domains
	json_get_position __top
	json_select config

	_h_get_vars noscan:0 ht_coex:0 acs_exclude_dfs tx_burst \
		ldpc:1 greenfield:0 short_gi_20:1 short_gi_40:1 tx_stbc:1 rx_stbc max_amsdu:1 \
		dsss_cck_40:1 rxldpc:1 short_gi_80:1 short_gi_160:1 tx_stbc_2by1:1 \
		su_beamformer:1 su_beamformee:1 mu_beamformer:1 mu_beamformee:1 vht_txop_ps:1 \
		htc_vht:1 beamformee_antennas:4 beamformer_antennas:4 rx_antenna_pattern:1 \
		tx_antenna_pattern:1 vht_max_a_mpdu_len_exp:7 vht_max_mpdu:11454 vht_link_adapt:3 \
		vht160:2 he_su_beamformer:1 he_su_beamformee:0 he_mu_beamformer:1 \
		he_twt_required:0 he_spr_sr_control:0 he_spr_non_srg_obss_pd_max_offset:1 \
		he_bss_color
	json_get_values channel_list channels
	_h_check tx_burst channel_list he_bss_color channel htmode

	# the channel as a number for the arithmetic below (0 when chosen by
	# hostapd), the channel line and its list
	__ch=${channel%%[!0-9]*}
	[ -n "$__ch" ] || __ch=0
	if _h_gt0 "$auto_channel"; then
		__ch=0
		__conf_channel=acs_survey
		_h_gt0 "$acs_exclude_dfs" && append base_cfg "acs_exclude_dfs=1" "$N"
	else
		__conf_channel=$channel
		[ -n "$channel_list" ] || channel_list=$channel
	fi
	[ "$band" = 6g ] && __o=1
	__q=$((__ch / 4 + __o))

	case "$htmode" in
	HT20 | HT40 | HT40+ | HT40- | VHT20 | VHT40 | VHT80 | VHT160 | HE20 | HE40 | HE80 | HE160)
		enable_n=1
		;;
	esac
	case "$htmode" in
	VHT20 | VHT40 | VHT80 | VHT160 | HE20 | HE40 | HE80 | HE160)
		[ "$hwmode" = a ] && enable_ac=1
		;;
	esac

	_m_caps "$phy"

	if [ -n "$enable_n" ]; then
		case "$htmode" in
		HT40 | HT40+ | HT40- | VHT40 | VHT80 | VHT160 | HE40 | HE80 | HE160)
			if _h_gt0 "$auto_channel"; then
				ht_capab="[HT40+]"
			elif [ "$hwmode" = a ]; then
				if [ $((__q % 2)) -eq 1 ]; then
					ht_capab="[HT40+]"
				else
					ht_capab="[HT40-]"
				fi
			else
				case "$htmode" in
				HT40+) ht_capab="[HT40+]" ;;
				HT40-) ht_capab="[HT40-]" ;;
				*)
					if [ "$__ch" -lt 7 ]; then
						ht_capab="[HT40+]"
					else
						ht_capab="[HT40-]"
					fi
					;;
				esac
			fi
			;;
		esac
		append base_cfg "ieee80211n=1" "$N"
		append base_cfg "ht_coex=$ht_coex" "$N"

		__rx=${rx_stbc:-3}
		_m_lower _m_ht_mask 0x300 8 "$__rx"
		mac80211_add_capabilities __flags "$_m_ht_mask" \
			"LDPC:0x1::$ldpc" \
			"GF:0x10::$greenfield" \
			"SHORT-GI-20:0x20::$short_gi_20" \
			"SHORT-GI-40:0x40::$short_gi_40" \
			"TX-STBC:0x80::$tx_stbc" \
			"RX-STBC1:0x300:0x100:1" \
			"RX-STBC12:0x300:0x200:1" \
			"RX-STBC123:0x300:0x300:1" \
			"MAX-AMSDU-7935:0x800::$max_amsdu" \
			"DSSS_CCK-40:0x1000::$dsss_cck_40"
		ht_capab="$ht_capab$__flags"
		[ -n "$ht_capab" ] && append base_cfg "ht_capab=$ht_capab" "$N"
	fi

	# centre channel and width, for 802.11ac and 802.11ax
	case "$htmode" in
	VHT40 | HE40)
		if [ $((__q % 2)) -eq 1 ]; then
			__centre=$((__ch + 2))
		else
			__centre=$((__ch - 2))
		fi
		;;
	VHT80 | HE80)
		__width=1
		case $((__q % 4)) in
		1) __centre=$((__ch + 6)) ;;
		2) __centre=$((__ch + 2)) ;;
		3) __centre=$((__ch - 2)) ;;
		0) __centre=$((__ch - 6)) ;;
		esac
		;;
	VHT160 | HE160)
		__width=2
		__centre=$__ch
		if [ "$band" = 6g ]; then
			if [ "$__ch" -ge 1 ] && [ "$__ch" -le 221 ]; then
				__centre=$(((__ch - 1) / 32 * 32 + 15))
			fi
		else
			case "$__ch" in
			36 | 40 | 44 | 48 | 52 | 56 | 60 | 64) __centre=50 ;;
			100 | 104 | 108 | 112 | 116 | 120 | 124 | 128) __centre=114 ;;
			esac
		fi
		;;
	esac
	# hostapd works the centre out itself once its survey chose a channel
	_h_gt0 "$auto_channel" && [ -n "$__centre" ] && __centre=0

	if [ "$band" = 6g ]; then
		case "$htmode" in
		HE20) append base_cfg "op_class=131" "$N" ;;
		HE*) append base_cfg "op_class=$((132 + __width))" "$N" ;;
		esac
	fi

	if [ -n "$enable_ac" ]; then
		[ -n "$tx_burst" ] || tx_burst=2.0
		append base_cfg "ieee80211ac=1" "$N"
		append base_cfg "vht_oper_chwidth=$__width" "$N"
		base_cfg="$base_cfg${base_cfg:+$N}vht_oper_centr_freq_seg0_idx=$__centre"

		__rx=${rx_stbc:-4}
		_m_lower _m_vht_mask 0x700 8 "$__rx"
		mac80211_add_capabilities vht_capab "$_m_vht_mask" \
			"RXLDPC:0x10::$rxldpc" \
			"SHORT-GI-80:0x20::$short_gi_80" \
			"SHORT-GI-160:0x40::$short_gi_160" \
			"TX-STBC-2BY1:0x80::$tx_stbc_2by1" \
			"SU-BEAMFORMER:0x800::$su_beamformer" \
			"SU-BEAMFORMEE:0x1000::$su_beamformee" \
			"MU-BEAMFORMER:0x80000::$mu_beamformer" \
			"MU-BEAMFORMEE:0x100000::$mu_beamformee" \
			"VHT-TXOP-PS:0x200000::$vht_txop_ps" \
			"HTC-VHT:0x400000::$htc_vht" \
			"RX-ANTENNA-PATTERN:0x10000000::$rx_antenna_pattern" \
			"TX-ANTENNA-PATTERN:0x20000000::$tx_antenna_pattern" \
			"RX-STBC-1:0x700:0x100:1" \
			"RX-STBC-12:0x700:0x200:1" \
			"RX-STBC-123:0x700:0x300:1" \
			"RX-STBC-1234:0x700:0x400:1"

		local __n
		if [ $((_m_vht_mask & 0x800)) -ne 0 ] && _h_gt0 "$su_beamformer"; then
			__n=$((((_m_vht_mask >> 16) & 3) + 1))
			[ "$beamformer_antennas" -lt "$__n" ] && __n=$beamformer_antennas
			[ "$__n" -gt 1 ] && vht_capab="${vht_capab}[SOUNDING-DIMENSION-$__n]"
		fi
		if [ $((_m_vht_mask & 0x1000)) -ne 0 ] && _h_gt0 "$su_beamformee"; then
			__n=$((((_m_vht_mask >> 13) & 3) + 1))
			[ "$beamformee_antennas" -lt "$__n" ] && __n=$beamformee_antennas
			[ "$__n" -gt 1 ] && vht_capab="${vht_capab}[BF-ANTENNA-$__n]"
		fi

		__n=$((_m_vht_mask & 12))
		if [ "$__n" -eq 4 ] && [ "$vht160" -ge 1 ]; then
			vht_capab="${vht_capab}[VHT160]"
		elif [ "$__n" -eq 8 ] && [ "$vht160" -ge 2 ]; then
			vht_capab="${vht_capab}[VHT160-80PLUS80]"
		fi

		__n=3895
		[ $((_m_vht_mask & 3)) -ge 1 ] && [ "$vht_max_mpdu" -ge 7991 ] && __n=7991
		[ $((_m_vht_mask & 3)) -ge 2 ] && [ "$vht_max_mpdu" -ge 11454 ] && __n=11454
		[ "$__n" != 3895 ] && vht_capab="${vht_capab}[MAX-MPDU-$__n]"

		local __k=7 __exp=0
		while [ "$__k" -ge 1 ]; do
			if [ $((_m_vht_mask & 0x3800000)) -ge $((__k * 0x800000)) ] &&
				[ "$vht_max_a_mpdu_len_exp" -ge "$__k" ]; then
				__exp=$__k
				break
			fi
			__k=$((__k - 1))
		done
		vht_capab="${vht_capab}[MAX-A-MPDU-LEN-EXP$__exp]"

		__n=$((_m_vht_mask & 0xC000000))
		if [ "$__n" -eq $((0xC000000)) ] && [ "$vht_link_adapt" -ge 3 ]; then
			vht_capab="${vht_capab}[VHT-LINK-ADAPT-3]"
		elif [ "$__n" -ge $((0x8000000)) ] && [ "$vht_link_adapt" -ge 2 ]; then
			vht_capab="${vht_capab}[VHT-LINK-ADAPT-2]"
		fi

		append base_cfg "vht_capab=$vht_capab" "$N"
	fi

	case "$htmode" in
	HE*)
		append base_cfg "ieee80211ax=1" "$N"
		[ -n "$he_bss_color" ] && append base_cfg "he_bss_color=$he_bss_color" "$N"
		if [ "$hwmode" = a ]; then
			append base_cfg "he_oper_chwidth=$__width" "$N"
			base_cfg="$base_cfg${base_cfg:+$N}he_oper_centr_freq_seg0_idx=$__centre"
		fi
		local _m_b __p3 __p4 __p7 __m0
		_m_byte "$_m_he_phy" 3
		__p3=$_m_b
		_m_byte "$_m_he_phy" 4
		__p4=$_m_b
		_m_byte "$_m_he_phy" 7
		__p7=$_m_b
		_m_byte "$_m_he_mac" 0
		__m0=$_m_b
		mac80211_add_he_capabilities \
			"he_su_beamformer:$__p3:0x80:$he_su_beamformer" \
			"he_su_beamformee:$__p4:0x1:$he_su_beamformee" \
			"he_mu_beamformer:$__p4:0x2:$he_mu_beamformer" \
			"he_spr_sr_control:$__p7:0x1:$he_spr_sr_control" \
			"he_twt_required:$__m0:0x6:$he_twt_required"
		_h_gt0 "$he_spr_sr_control" &&
			append base_cfg "he_spr_non_srg_obss_pd_max_offset=$he_spr_non_srg_obss_pd_max_offset" "$N"
		append base_cfg "he_default_pe_duration=4
he_rts_threshold=1023
he_mu_edca_qos_info_param_count=0
he_mu_edca_qos_info_q_ack=0
he_mu_edca_qos_info_queue_request=0
he_mu_edca_qos_info_txop_request=0
he_mu_edca_ac_be_aifsn=8
he_mu_edca_ac_be_aci=0
he_mu_edca_ac_be_ecwmin=9
he_mu_edca_ac_be_ecwmax=10
he_mu_edca_ac_be_timer=255
he_mu_edca_ac_bk_aifsn=15
he_mu_edca_ac_bk_aci=1
he_mu_edca_ac_bk_ecwmin=9
he_mu_edca_ac_bk_ecwmax=10
he_mu_edca_ac_bk_timer=255
he_mu_edca_ac_vi_ecwmin=5
he_mu_edca_ac_vi_ecwmax=7
he_mu_edca_ac_vi_aifsn=5
he_mu_edca_ac_vi_aci=2
he_mu_edca_ac_vi_timer=255
he_mu_edca_ac_vo_aifsn=5
he_mu_edca_ac_vo_aci=3
he_mu_edca_ac_vo_ecwmin=5
he_mu_edca_ac_vo_ecwmax=7
he_mu_edca_ac_vo_timer=255" "$N"
		;;
	*)
		# without 802.11ax lines the group is one empty line
		base_cfg="$base_cfg${base_cfg:+$N}"
		;;
	esac

	[ "$tx_burst" = 0 ] && tx_burst=

	local __file="/var/run/hostapd-$phy.conf" __noscan=''
	{ _h_gt0 "$noscan" || _h_gt0 "${hostapd_noscan:-0}" || [ "${hostapd_noscan-}" = true ]; } &&
		__noscan=1
	_m_conf=
	if [ -n "$_h_badopt" ] || ! hostapd_prepare_device_config "$__file" nl80211; then
		[ -n "$_h_badopt" ] && echo "Option $_h_badopt of the radio holds an invalid value"
		# the file of the last setup must not outlive a radio that fails
		{ [ -e "$__file" ] || [ -h "$__file" ]; } && rm -f "$__file"
		json_set_position "$__top"
		wireless_setup_failed INVALID_VALUE
		return 1
	fi
	printf '%s\n%s\n%s\n%s\n%s\n\n' "${__conf_channel:+channel=$__conf_channel}" \
		"${channel_list:+chanlist=$channel_list}" "${__noscan:+noscan=1}" \
		"${tx_burst:+tx_queue_data2_burst=$tx_burst}" "$base_cfg" >> "$__file"
	# radio_config_id and the access points' sections follow in
	# mac80211_hostapd_finish
	_m_conf=$__file
	_m_bss_n=0

	json_set_position "$__top"
	return 0
}

# mac80211_hostapd_finish: the end of the radio's hostapd file once every
# access point is prepared: radio_config_id, the digest of the file as it
# stands, then each section kept by mac80211_hostapd_setup_bss with its
# config_id. One md5sum gives all the digests. Side files that no access
# point wrote again are removed.
mac80211_hostapd_finish() {
	local __i=0 __out __h __t __d
	_h_stale_flush
	[ -n "${_m_conf-}" ] || return 0
	set --
	while [ "$__i" -lt "$_m_bss_n" ]; do
		__i=$((__i + 1))
		set -- "$@" "_m_bss_f$__i"
	done
	_h_md5_batch "$_m_conf" "$@"
	__out="radio_config_id=$_h_digest_0$N"
	__i=0
	while [ "$__i" -lt "$_m_bss_n" ]; do
		__i=$((__i + 1))
		eval "__h=\$_m_bss_h$__i __t=\$_m_bss_t$__i __d=\$_h_digest_$__i"
		__out="$__out${__h}config_id=$__d$N$__t"
		unset "_m_bss_h$__i" "_m_bss_f$__i" "_m_bss_t$__i"
	done
	printf '%s' "$__out" >> "$_m_conf"
	_m_conf=
	_m_bss_n=0
	return 0
}

# mac80211_hostapd_setup_bss <phy> <ifname> <macaddr> <type>: the section of
# one access point, which mac80211_hostapd_finish appends to the radio's
# hostapd file; type is "interface" for the first access point and "bss"
# for the others.
mac80211_hostapd_setup_bss() {
	local phy="$1" ifname="$2" macaddr="$3" type="$4"
	local hostapd_cfg='' wds wds_bridge start_disabled dtim_period max_listen_int
	local __ok=1 __v __tail _h_fold

	if ! hostapd_set_bss_options hostapd_cfg "$phy" "$ifname"; then
		_h_stale_flush
		return 1
	fi
	json_get_vars wds:0 wds_bridge start_disabled dtim_period max_listen_int
	for __v in "$wds_bridge" "$dtim_period" "$max_listen_int" "$macaddr"; do
		_h_bad_value "$__v" && __ok=
	done
	_h_stale_flush
	if [ -z "$__ok" ] || ! _h_ifname_ok "$phy"; then
		echo "Interface ${_w_iface-} holds an invalid value"
		wireless_setup_vif_failed INVALID_VALUE
		return 1
	fi

	# kept for mac80211_hostapd_finish: the section up to its config_id,
	# the text of that digest and the lines behind it
	__tail=
	if _h_gt0 "$wds"; then
		__tail="wds_sta=1$N"
		[ -n "$wds_bridge" ] && __tail="${__tail}wds_bridge=$wds_bridge$N"
	fi
	{ _h_gt0 "${staidx:-0}" || [ "$start_disabled" = 1 ]; } && __tail="${__tail}start_disabled=1$N"
	__tail="${__tail}bssid=$macaddr$N${dtim_period:+dtim_period=$dtim_period}$N"
	__tail="$__tail${max_listen_int:+max_listen_interval=$max_listen_int}$N"
	_m_bss_n=$((${_m_bss_n:-0} + 1))
	eval "_m_bss_h$_m_bss_n=\$type=\$ifname\$N\$hostapd_cfg\$N"
	eval "_m_bss_f$_m_bss_n=\$_h_fold _m_bss_t$_m_bss_n=\$__tail"
	return 0
}

drv_mac80211_init_device_config() {
	hostapd_common_add_device_config

	config_add_string path phy 'macaddr:macaddr'
	config_add_string tx_burst
	config_add_string distance
	config_add_int beacon_int chanbw frag rts
	config_add_int rxantenna txantenna antenna_gain txpower
	config_add_boolean noscan ht_coex acs_exclude_dfs
	config_add_array ht_capab
	config_add_array channels
	config_add_array scan_list
	config_add_boolean \
		rxldpc short_gi_80 short_gi_160 tx_stbc_2by1 su_beamformer su_beamformee \
		mu_beamformer mu_beamformee he_su_beamformer he_su_beamformee he_mu_beamformer \
		vht_txop_ps htc_vht rx_antenna_pattern tx_antenna_pattern he_spr_sr_control \
		he_twt_required
	config_add_int \
		beamformer_antennas beamformee_antennas vht_max_a_mpdu_len_exp vht_max_mpdu \
		vht_link_adapt vht160 rx_stbc tx_stbc he_bss_color he_spr_non_srg_obss_pd_max_offset
	config_add_boolean \
		ldpc greenfield short_gi_20 short_gi_40 max_amsdu dsss_cck_40
}

drv_mac80211_init_iface_config() {
	hostapd_common_add_bss_config

	config_add_string 'macaddr:macaddr' ifname

	config_add_boolean wds powersave enable
	config_add_string wds_bridge
	config_add_int maxassoc
	config_add_int max_listen_int
	config_add_int dtim_period
	config_add_int start_disabled

	# mesh
	config_add_string mesh_id
	# shellcheck disable=SC2086 # the lists are blank-separated names
	config_add_int $MP_CONFIG_INT
	# shellcheck disable=SC2086
	config_add_boolean $MP_CONFIG_BOOL
	# shellcheck disable=SC2086
	config_add_string $MP_CONFIG_STRING
}

drv_mac80211_cleanup() {
	hostapd_common_cleanup
}

# The radio's state section wireless._<phy> under /var/state.
_m_state() {
	dalk -q -P /var/state "$@"
}

_m_state_get() {
	_m_state get "wireless._$phy.$1" 2>/dev/null
}

# _m_md5_opt <ifname>: the state option of an interface's digest.
_m_md5_opt() {
	_m_opt="md5_$1"
}

# _m_bus_has <object>: the bus lists exactly this object.
_m_bus_has() {
	local __l
	[ -n "${_m_objects_read-}" ] || {
		_m_objects=$(vesk -S list 2>/dev/null)
		_m_objects_read=1
	}
	while IFS= read -r __l; do
		[ "$__l" = "$1" ] && return 0
	done <<EOT
$_m_objects
EOT
	return 1
}

# _m_in_list <name> <list>
_m_in_list() {
	case " $2 " in
	*" $1 "*) return 0 ;;
	esac
	return 1
}

# _m_iface_msg <ifname>: {"iface": <ifname>} (the name is checked).
_m_iface_msg() {
	printf '{"iface":"%s"}' "$1"
}

# find_phy: the phy of the radio, from phy, then path, then macaddr.
find_phy() {
	local __p __a
	if [ -n "$phy" ] && _h_ifname_ok "$phy" && [ -d "/sys/class/ieee80211/$phy" ]; then
		return 0
	fi
	if [ -n "$path" ]; then
		phy=$(mac80211_path_to_phy "$path")
		[ -n "$phy" ] && return 0
	fi
	if [ -n "$macaddr" ]; then
		for __p in /sys/class/ieee80211/*; do
			[ -f "$__p/macaddress" ] || continue
			read -r __a < "$__p/macaddress"
			if [ "$(_m_lower_mac "$__a")" = "$(_m_lower_mac "$macaddr")" ]; then
				phy=${__p##*/}
				return 0
			fi
		done
	fi
	phy=
	return 1
}

_m_lower_mac() {
	printf '%s' "$1" | tr '[:upper:]' '[:lower:]'
}

# mac80211_phy_ifaces <phy>: the network interfaces of the phy.
mac80211_phy_ifaces() {
	local __d __i __l
	if [ -d "/sys/class/ieee80211/$1/device/net" ]; then
		set -- "$1" "/sys/class/ieee80211/$1/device/net"/*
	else
		set -- "$1" "/sys/class/ieee80211/$1/device"/net:*
	fi
	__d=$1
	shift
	for __i in "$@"; do
		__i=${__i##*/}
		__i=${__i#net:}
		[ -e "/sys/class/net/$__i/phy80211" ] || continue
		__l=$(readlink "/sys/class/net/$__i/phy80211")
		case "$__l" in
		*/"$__d") echo "$__i" ;;
		esac
	done
}

# _m_iw_info <phy>: `iw <phy> info`, once per run.
_m_iw_info() {
	if [ "${_m_info_phy-}" != "$1" ]; then
		_m_info=$(iw "$1" info 2>/dev/null)
		_m_info_phy=$1
	fi
}

# get_freq <phy> <channel> <band>: MHz of the channel in the band's block.
get_freq() {
	local __b __in='' __l __f
	case "$3" in
	2g) __b="Band 1:" ;;
	5g) __b="Band 2:" ;;
	60g) __b="Band 3:" ;;
	6g) __b="Band 4:" ;;
	*) return 0 ;;
	esac
	_m_iw_info "$1"
	while IFS= read -r __l; do
		case "$__l" in
		*"Band "*:)
			__in=
			case "$__l" in *"$__b") __in=1 ;; esac
			continue
			;;
		esac
		[ -n "$__in" ] || continue
		case "$__l" in
		*" MHz [$2]"*)
			__f=${__l#*\* }
			__f=${__f%% *}
			echo "${__f%%.*}"
			return 0
			;;
		esac
	done <<EOT
$_m_info
EOT
}

# chan_is_dfs <phy> <channel>: the channel needs radar detection.
chan_is_dfs() {
	local __l
	_m_iw_info "$1"
	while IFS= read -r __l; do
		case "$__l" in
		*"[$2]"*)
			case "${__l#*MHz}" in
			*"radar detection"*) return 0 ;;
			esac
			return 1
			;;
		esac
	done <<EOT
$_m_info
EOT
	return 1
}

# mac80211_get_addr <phy> <n>: line n + 1 of the phy's addresses file.
mac80211_get_addr() {
	local __n=0 __l
	while IFS= read -r __l; do
		if [ "$__n" -eq "$2" ]; then
			echo "$__l"
			return 0
		fi
		__n=$((__n + 1))
	done < "/sys/class/ieee80211/$1/addresses"
}

# mac80211_generate_mac <phy>: the address for the current macidx.
mac80211_generate_mac() {
	local phy="$1" id="${macidx:-0}" ref mask __n=0 IFS=:
	local b1 b2 b3 b4 b5 b6 m1 m2 m3 m4 m5 m6 __c __v
	read -r ref < "/sys/class/ieee80211/$phy/macaddress"
	read -r mask < "/sys/class/ieee80211/$phy/address_mask"
	if [ "$mask" = "00:00:00:00:00:00" ]; then
		mask="ff:ff:ff:ff:ff:ff"
		if [ -f "/sys/class/ieee80211/$phy/addresses" ]; then
			__n=$(wc -l < "/sys/class/ieee80211/$phy/addresses")
			if [ "$__n" -gt "$id" ]; then
				mac80211_get_addr "$phy" "$id"
				return 0
			fi
		fi
	fi
	# shellcheck disable=SC2086 # split at the colons
	set -- $ref
	b1=$((0x$1)) b2=$((0x$2)) b3=$((0x$3)) b4=$((0x$4)) b5=$((0x$5)) b6=$((0x$6))
	# shellcheck disable=SC2086
	set -- $mask
	m1=$((0x$1)) m6=$((0x$6))
	if [ "$m1" -ne 0 ]; then
		if [ "$id" -gt 0 ]; then
			__c=1
			[ $((b1 & 2)) -ne 0 ] && __c=0
			b1=$(((b1 ^ (((id - __c) << 2) & 0xff)) | 2))
		fi
	elif [ "$m6" -lt 255 ]; then
		b6=$(((b6 ^ id) & 0xff))
	else
		__v=$(((b5 << 8 | b6) + id))
		b5=$(((__v >> 8) & 0xff))
		b6=$((__v & 0xff))
	fi
	printf '%02x:%02x:%02x:%02x:%02x:%02x\n' "$b1" "$b2" "$b3" "$b4" "$b5" "$b6"
}

# _m_iw_type <ifname>: the type line of `iw dev <ifname> info`.
_m_iw_type() {
	local __l
	iw dev "$1" info 2>/dev/null | while IFS= read -r __l; do
		case "$__l" in
		*"type "*)
			echo "${__l#*type }"
			break
			;;
		esac
	done
}

# mac80211_iw_interface_add <phy> <ifname> <type> [4addr on]
mac80211_iw_interface_add() {
	local phy="$1" ifname="$2" type="$3" __rc __want __old
	shift 3
	iw phy "$phy" interface add "$ifname" type "$type" "$@" >/dev/null 2>&1
	__rc=$?
	if [ "$__rc" = 233 ]; then
		# the name is still in use: the kernel may not have let go yet
		sleep 1
		iw phy "$phy" interface add "$ifname" type "$type" "$@" >/dev/null 2>&1
		__rc=$?
	fi
	if [ "$__rc" = 233 ] && [ -d "/sys/class/ieee80211/$phy/device/net/$ifname" ]; then
		case "$type" in
		__ap) __want=AP ;;
		adhoc) __want=IBSS ;;
		mp) __want="mesh point" ;;
		*) __want=$type ;;
		esac
		[ "$(_m_iw_type "$ifname")" = "$__want" ] && return 0
	fi
	if [ "$__rc" = 233 ]; then
		if iw dev "$ifname" del >/dev/null 2>&1; then
			sleep 1
			iw phy "$phy" interface add "$ifname" type "$type" "$@" >/dev/null 2>&1
			__rc=$?
		fi
	fi
	if [ "$__rc" != 0 ]; then
		if [ -d "/sys/class/ieee80211/$phy/device/net/$ifname" ]; then
			__rc=0
		else
			__old=
			for __old in "/sys/class/ieee80211/$phy/device/net"/*; do
				[ -e "$__old" ] && break
				__old=
			done
			if [ -n "$__old" ]; then
				ip link set "${__old##*/}" name "$ifname" >/dev/null 2>&1
				__rc=$?
			fi
		fi
	fi
	[ "$__rc" = 0 ] || echo "Failed to create interface $ifname"
	return "$__rc"
}

# mac80211_prepare_vif <interface>: name, address and network interface of
# one interface (an access point gets its section in the hostapd file).
mac80211_prepare_vif() {
	local name="$1" ifname mode ssid wds powersave macaddr enable wpa_psk_file vlan_file
	local __type

	json_get_vars ifname mode ssid wds:0 powersave:0 macaddr enable wpa_psk_file vlan_file
	if [ -z "$ifname" ]; then
		ifname="wlan${phy#phy}"
		[ "$if_idx" -gt 0 ] && ifname="$ifname-$if_idx"
	fi
	if_idx=$((if_idx + 1))
	if ! _h_ifname_ok "$ifname"; then
		echo "Interface $name has an invalid name"
		wireless_setup_vif_failed INVALID_VALUE
		return 1
	fi
	if [ -z "$macaddr" ]; then
		macaddr=$(mac80211_generate_mac "$phy")
		macidx=$((macidx + 1))
	fi
	if _h_bad_value "$macaddr"; then
		wireless_setup_vif_failed INVALID_VALUE
		return 1
	fi

	json_select ..
	json_add_object data
	json_add_string ifname "$ifname"
	json_close_object
	json_select config

	if [ "$mode" = ap ]; then
		[ -n "$wpa_psk_file" ] || hostapd_set_psk "$ifname"
		[ -n "$vlan_file" ] || hostapd_set_vlan "$ifname"
	fi

	case "$mode" in
	adhoc) mac80211_iw_interface_add "$phy" "$ifname" adhoc || return 1 ;;
	mesh) mac80211_iw_interface_add "$phy" "$ifname" mp || return 1 ;;
	monitor) mac80211_iw_interface_add "$phy" "$ifname" monitor || return 1 ;;
	ap)
		__type=bss
		[ -n "$ap_ifname" ] || __type=interface
		mac80211_hostapd_setup_bss "$phy" "$ifname" "$macaddr" "$__type" || return 1
		NEWAPLIST="$NEWAPLIST$ifname "
		if [ -z "$ap_ifname" ]; then
			ap_ifname=$ifname
			hostapd_ctrl="/var/run/hostapd/$ifname"
		fi
		;;
	sta)
		[ "$enable" = 0 ] || staidx=$((staidx + 1))
		if _h_gt0 "$wds"; then
			mac80211_iw_interface_add "$phy" "$ifname" managed 4addr on || return 1
			iw "$ifname" set 4addr on >/dev/null 2>&1
		else
			mac80211_iw_interface_add "$phy" "$ifname" managed || return 1
			iw "$ifname" set 4addr off >/dev/null 2>&1
		fi
		if _h_gt0 "$powersave"; then
			iw "$ifname" set power_save on >/dev/null 2>&1
		else
			iw "$ifname" set power_save off >/dev/null 2>&1
		fi
		;;
	esac

	case "$mode" in
	monitor | mesh)
		# shellcheck disable=SC2086 # no width with an unknown mode
		[ "$auto_channel" -gt 0 ] || iw dev "$ifname" set channel "$channel" $iw_htmode
		;;
	esac
	[ "$mode" = ap ] || ip link set dev "$ifname" address "$macaddr"
	return 0
}

# _m_md5 <file>: the md5sum line of the file, empty without it.
_m_md5() {
	[ -f "$1" ] || return 0
	md5sum "$1"
}

# mac80211_setup_supplicant <enable>: a station or mesh interface handed to
# wpa_supplicant.
mac80211_setup_supplicant() {
	local enable="$1" __new __old _m_opt __spobj=''
	if [ "$enable" = 0 ]; then
		vesk call wpa_supplicant config_remove "$(_m_iface_msg "$ifname")" >/dev/null 2>&1
		ip link set dev "$ifname" down >/dev/null 2>&1
		iw dev "$ifname" del >/dev/null 2>&1
		return 0
	fi
	if ! wpa_supplicant_prepare_interface "$ifname" nl80211; then
		iw dev "$ifname" del >/dev/null 2>&1
		return 1
	fi
	if [ "$mode" = sta ]; then
		wpa_supplicant_add_network "$ifname"
	else
		wpa_supplicant_add_network "$ifname" "$freq" "$htmode" "$noscan"
	fi || {
		iw dev "$ifname" del >/dev/null 2>&1
		return 1
	}
	NEWSPLIST="$NEWSPLIST$ifname "

	_m_md5_opt "$ifname"
	__new=$(_m_md5 "/var/run/wpa_supplicant-$ifname.conf")
	_m_bus_has "wpa_supplicant.$ifname" && __spobj=1
	if [ -z "$__spobj" ] || [ "$ap_ifname" != "${OLDAPLIST%% *}" ]; then
		[ -n "$__spobj" ] &&
			vesk call wpa_supplicant config_remove "$(_m_iface_msg "$ifname")" >/dev/null 2>&1
		wpa_supplicant_run "$ifname" "$hostapd_ctrl"
	else
		__old=$(_m_state_get "$_m_opt")
		[ "$__new" = "$__old" ] ||
			vesk call "wpa_supplicant.$ifname" reload >/dev/null 2>&1
	fi
	_m_state set "wireless._$phy.$_m_opt=$__new"
	return 0
}

# mac80211_setup_supplicant_noctl <enable>: an ad-hoc interface handed to
# wpa_supplicant, without the access point's control socket.
mac80211_setup_supplicant_noctl() {
	local enable="$1"
	if ! wpa_supplicant_prepare_interface "$ifname" nl80211 ||
		! wpa_supplicant_add_network "$ifname" "$freq" "$htmode" "$noscan"; then
		iw dev "$ifname" del >/dev/null 2>&1
		return 1
	fi
	NEWSPLIST="$NEWSPLIST$ifname "
	if [ "$enable" = 0 ]; then
		vesk call wpa_supplicant config_remove "$(_m_iface_msg "$ifname")" >/dev/null 2>&1
		ip link set dev "$ifname" down >/dev/null 2>&1
		return 0
	fi
	if _m_bus_has "wpa_supplicant.$ifname"; then
		vesk call "wpa_supplicant.$ifname" reload >/dev/null 2>&1
	else
		wpa_supplicant_run "$ifname"
	fi
	return 0
}

# _m_mcast_rate: the interface's multicast rate in Mb/s, in _m_mcval.
_m_mcast_rate() {
	local mcast_rate
	_m_mcval=
	json_get_vars mcast_rate
	wpa_supplicant_add_rate _m_mcval "$mcast_rate"
}

# mac80211_setup_adhoc <enable>: an ad-hoc interface joined with iw.
mac80211_setup_adhoc() {
	local enable="$1" bssid key __k __i __p __keyspec='' __brstr='' __r _m_mcval
	if [ "$enable" != 1 ]; then
		ip link set dev "$ifname" down >/dev/null 2>&1
		return 0
	fi
	json_get_vars bssid key
	if [ "$auth_type" = wep ]; then
		case "$key" in
		[1234])
			for __i in 1 2 3 4; do
				json_get_var __k "key$__i"
				[ -n "$__k" ] || continue
				__p=
				[ "$__i" = "$key" ] && __p=d:
				append __keyspec "$__p$((__i - 1)):$(prepare_key_wep "$__k")"
			done
			;;
		*) __keyspec="d:0:$(prepare_key_wep "$key")" ;;
		esac
	fi
	for __r in $basic_rate_list; do
		wpa_supplicant_add_rate __brstr "$__r"
	done
	_m_mcast_rate
	iw dev "$ifname" set type ibss >/dev/null 2>&1
	# shellcheck disable=SC2086 # empty values are left out, keys are words
	iw dev "$ifname" ibss join "$ssid" $freq $iw_htmode fixed-freq $bssid \
		beacon-interval "$beacon_int" ${__brstr:+basic-rates "$__brstr"} \
		${_m_mcval:+mcast-rate "$_m_mcval"} ${__keyspec:+keys $__keyspec} >/dev/null 2>&1
	NEWUMLIST="$NEWUMLIST$ifname "
}

# mac80211_setup_mesh <enable>: a mesh interface joined with iw.
mac80211_setup_mesh() {
	local enable="$1" mesh_id _m_mcval
	if [ "$enable" != 1 ]; then
		ip link set dev "$ifname" down >/dev/null 2>&1
		return 0
	fi
	json_get_vars mesh_id
	[ -n "$mesh_id" ] && ssid=$mesh_id
	_m_mcast_rate
	# shellcheck disable=SC2086 # no width with an unknown mode
	iw dev "$ifname" mesh join "$ssid" freq "$freq" $iw_htmode \
		${_m_mcval:+mcast-rate "$_m_mcval"} beacon-interval "$beacon_int" >/dev/null 2>&1
	NEWUMLIST="$NEWUMLIST$ifname "
}

# mac80211_setup_vif <interface>: link state and mode of one interface,
# announced unless it failed.
mac80211_setup_vif() {
	local name="$1" failed='' ifname mode enable ssid htmode="$htmode" __v __val
	local wpa wpa_cipher wpa_pairwise auth_type auth_mode_open auth_mode_shared auth_osen

	json_select ..
	json_select data && json_get_vars ifname
	json_select ..
	json_select config
	json_get_vars mode enable:1 ssid
	_h_ifname_ok "$ifname" || {
		wireless_setup_vif_failed IFUP_ERROR
		return 0
	}

	if [ "$mode" != ap ] || [ "$ifname" = "$ap_ifname" ]; then
		if [ "$enable" = 1 ]; then
			ip link set dev "$ifname" up >/dev/null 2>&1
		else
			ip link set dev "$ifname" down >/dev/null 2>&1
		fi || {
			wireless_setup_vif_failed IFUP_ERROR
			return 0
		}
	fi

	case "$mode" in
	mesh)
		wireless_vif_parse_encryption
		[ -n "$htmode" ] || htmode=NOHT
		if [ "$wpa" -gt 0 ] || [ "$auto_channel" -gt 0 ] || chan_is_dfs "$phy" "$channel"; then
			mac80211_setup_supplicant "$enable" || failed=1
		else
			mac80211_setup_mesh "$enable"
		fi
		for __v in $MP_CONFIG_INT $MP_CONFIG_BOOL $MP_CONFIG_STRING; do
			json_get_var __val "$__v"
			[ -n "$__val" ] && iw dev "$ifname" set mesh_param "$__v" "$__val" >/dev/null 2>&1
		done
		;;
	adhoc)
		wireless_vif_parse_encryption
		if [ "$wpa" -gt 0 ] || [ "$auto_channel" -gt 0 ]; then
			mac80211_setup_supplicant_noctl "$enable" || failed=1
		else
			mac80211_setup_adhoc "$enable"
		fi
		;;
	sta)
		mac80211_setup_supplicant "$enable" || failed=1
		;;
	esac

	[ -n "$failed" ] || wireless_add_vif "$name" "$ifname"
	return 0
}

# mac80211_vap_cleanup <daemon|none> <names>: each interface removed from
# the daemon, taken down and deleted.
mac80211_vap_cleanup() {
	local service="$1" wdev
	for wdev in $2; do
		_h_ifname_ok "$wdev" || continue
		[ "$service" = none ] ||
			vesk call "$service" config_remove "$(_m_iface_msg "$wdev")" >/dev/null 2>&1
		ip link set dev "$wdev" down 2>/dev/null
		iw dev "$wdev" del >/dev/null 2>&1
	done
	return 0
}

_m_count_modes() {
	local mode
	json_get_vars mode
	case "$mode" in
	ap) has_ap=1 ;;
	sta | adhoc | mesh) hostapd_noscan=1 ;;
	esac
}

# _m_set_iw_htmode: iw's name of the channel width.
_m_set_iw_htmode() {
	local __ch="${channel%%[!0-9]*}"
	[ -n "$__ch" ] || __ch=0
	iw_htmode=
	case "$htmode" in
	HT20 | VHT20) iw_htmode=HT20 ;;
	HT40 | HT40+ | HT40- | VHT40 | VHT160)
		if [ "$auto_channel" -gt 0 ]; then
			iw_htmode=HT40+
		elif [ "$band" = 2g ]; then
			case "$htmode" in
			HT40+) iw_htmode=HT40+ ;;
			HT40-) iw_htmode=HT40- ;;
			*)
				if [ "$__ch" -lt 7 ]; then
					iw_htmode=HT40+
				else
					iw_htmode=HT40-
				fi
				;;
			esac
		elif [ $(((__ch / 4) % 2)) -eq 1 ]; then
			iw_htmode=HT40+
		else
			iw_htmode=HT40-
		fi
		;;
	VHT80) iw_htmode=80MHZ ;;
	NONE | NOHT) iw_htmode=NOHT ;;
	esac
}

_m_prepare_others() {
	for_each_interface "sta adhoc mesh monitor" mac80211_prepare_vif
}

drv_mac80211_setup() {
	local radio="$1" phy macaddr path country chanbw distance txpower antenna_gain
	local rxantenna txantenna frag rts noscan __f __new_md5 __old_md5 __reply __pid
	local __added='' __reloaded_failed='' __old
	json_select config
	json_get_vars phy macaddr path country chanbw distance txpower antenna_gain \
		rxantenna txantenna frag rts beacon_int:100 htmode noscan
	json_get_values basic_rate_list basic_rate
	json_get_values scan_list scan_list
	json_select ..

	if ! find_phy; then
		echo "Could not find PHY for device '$radio'"
		wireless_set_retry 0
		return 1
	fi
	wireless_set_data phy="$phy"
	_m_state get "wireless._$phy" >/dev/null 2>&1 || _m_state set "wireless._$phy=phy"
	OLDAPLIST=$(_m_state_get aplist)
	OLDSPLIST=$(_m_state_get splist)
	OLDUMLIST=$(_m_state_get umlist)

	for __f in $(mac80211_phy_ifaces "$phy"); do
		_m_in_list "$__f" "$OLDAPLIST $OLDSPLIST $OLDUMLIST" && continue
		ip link set dev "$__f" down 2>/dev/null
		iw dev "$__f" del >/dev/null 2>&1
	done

	freq=
	if [ "$auto_channel" -eq 0 ]; then
		# read here, so that the radar check later finds it too
		_m_iw_info "$phy"
		freq=$(get_freq "$phy" "$channel" "$band")
	fi

	if [ -n "$country" ] && ! _h_bad_value "$country"; then
		case "$(iw reg get 2>/dev/null)" in
		"country $country:"* | *"$N""country $country:"*) ;;
		*)
			iw reg set "$country" >/dev/null 2>&1
			sleep 1
			;;
		esac
	fi

	macidx=0
	staidx=0
	if_idx=0
	if [ -n "$chanbw" ]; then
		for __f in /sys/kernel/debug/ieee80211/"$phy"/ath9k*/chanbw \
			/sys/kernel/debug/ieee80211/"$phy"/ath5k/bwmode; do
			[ -f "$__f" ] && echo "$chanbw" > "$__f"
		done
	fi

	set_default rxantenna 0xffffffff
	set_default txantenna 0xffffffff
	[ "$rxantenna" = all ] && rxantenna=0xffffffff
	[ "$txantenna" = all ] && txantenna=0xffffffff
	iw phy "$phy" set antenna "$txantenna" "$rxantenna" >/dev/null 2>&1
	iw phy "$phy" set antenna_gain "${antenna_gain:-0}" >/dev/null 2>&1
	iw phy "$phy" set distance "${distance:-0}" >/dev/null 2>&1
	if [ -n "$txpower" ]; then
		iw phy "$phy" set txpower fixed "${txpower%%.*}00" >/dev/null 2>&1
	else
		iw phy "$phy" set txpower auto >/dev/null 2>&1
	fi
	[ -n "$frag" ] && iw phy "$phy" set frag "${frag%%.*}" >/dev/null 2>&1
	[ -n "$rts" ] && iw phy "$phy" set rts "${rts%%.*}" >/dev/null 2>&1

	has_ap=
	hostapd_noscan=
	hostapd_ctrl=
	ap_ifname=
	NEWAPLIST=
	for_each_interface "" _m_count_modes
	if [ -n "$has_ap" ]; then
		# the radio section empties the file of the last setup
		mac80211_hostapd_setup_base "$phy" || return 1
	elif [ -e "/var/run/hostapd-$phy.conf" ] || [ -h "/var/run/hostapd-$phy.conf" ]; then
		rm -f "/var/run/hostapd-$phy.conf"
	fi

	_m_set_iw_htmode

	_m_prepare_others
	for_each_interface "ap" mac80211_prepare_vif
	[ -n "$has_ap" ] && mac80211_hostapd_finish

	__new_md5=$(_m_md5 "/var/run/hostapd-$phy.conf")
	__old_md5=$(_m_state_get md5)
	[ "$NEWAPLIST" = "$OLDAPLIST" ] || mac80211_vap_cleanup hostapd "$OLDAPLIST"
	[ -n "$ap_ifname" ] && mac80211_iw_interface_add "$phy" "$ap_ifname" __ap

	if [ -n "$ap_ifname" ]; then
		if _m_bus_has "hostapd.$ap_ifname"; then
			if [ "$__new_md5" != "$__old_md5" ] &&
				! vesk call "hostapd.$ap_ifname" reload >/dev/null 2>&1; then
				# hostapd kept the old set: start again from clean interfaces
				mac80211_vap_cleanup hostapd "$OLDAPLIST"
				mac80211_vap_cleanup wpa_supplicant "$OLDSPLIST"
				mac80211_vap_cleanup none "$OLDUMLIST"
				sleep 2
				mac80211_iw_interface_add "$phy" "$ap_ifname" __ap
				# the same names and addresses as in the first pass
				if_idx=0
				macidx=0
				staidx=0
				_m_objects_read=
				_m_prepare_others
				__reloaded_failed=1
			fi
		else
			__reloaded_failed=1
		fi
		if [ -n "$__reloaded_failed" ]; then
			vesk wait_for hostapd
			__reply=$(vesk call hostapd config_add \
				"{\"iface\":\"$ap_ifname\",\"config\":\"/var/run/hostapd-$phy.conf\"}")
			__pid=
			[ -n "$__reply" ] && __pid=$(printf '%s' "$__reply" | jsonfilter -e '@.pid')
			if [ -z "$__pid" ]; then
				wireless_setup_failed HOSTAPD_START_FAILED
				return 1
			fi
			wireless_add_process "$__pid" /usr/sbin/hostapd 1 1
			__added=1
		fi
	fi

	_m_state set "wireless._$phy.aplist=$NEWAPLIST"
	_m_state set "wireless._$phy.md5=$__new_md5"
	[ -n "$__added" ] && sleep 1

	NEWSPLIST=
	NEWUMLIST=
	for_each_interface "ap" mac80211_setup_vif
	for_each_interface "sta adhoc mesh monitor" mac80211_setup_vif
	_m_state set "wireless._$phy.splist=$NEWSPLIST"
	_m_state set "wireless._$phy.umlist=$NEWUMLIST"

	for __old in $OLDSPLIST; do
		_m_in_list "$__old" "$NEWSPLIST" && continue
		mac80211_vap_cleanup wpa_supplicant "$__old"
	done

	wireless_set_up
}

drv_mac80211_teardown() {
	local radio="$1" phy aplist splist umlist
	phy=
	if json_select data 2>/dev/null; then
		json_get_vars phy
		json_select ..
	fi
	if [ -z "$phy" ] || ! _h_ifname_ok "$phy"; then
		echo "Bug: PHY is undefined for device '$radio'"
		return 1
	fi
	aplist=$(_m_state_get aplist)
	splist=$(_m_state_get splist)
	umlist=$(_m_state_get umlist)
	mac80211_vap_cleanup hostapd "${aplist%% *}"
	mac80211_vap_cleanup wpa_supplicant "$splist"
	mac80211_vap_cleanup none "$umlist"
	_m_state revert "wireless._$phy"
}

add_driver mac80211
