# shellcheck shell=sh
# The working values (channel, htmode, hwmode, band, auto_channel,
# hostapd_noscan, ...) come from the handler's setup run:
# shellcheck disable=SC2034,SC2154
# The mac80211 driver handler: the radio section and the access point
# sections of the radio's hostapd file.

. /lib/varnid/varnid-wireless.sh
. /lib/varnid/hostapd.sh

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
	local __l __v
	_m_ht_mask=0
	_m_vht_mask=0
	_m_he_phy=
	_m_he_mac=
	_h_iw_info "$1"
	while IFS= read -r __l; do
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
	done <<EOF
$_h_iw_text
EOF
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

	json_get_position __top
	json_select config

	json_get_vars noscan:0 ht_coex:0 acs_exclude_dfs tx_burst \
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
	if [ -n "$_h_badopt" ] || ! hostapd_prepare_device_config "$__file" nl80211; then
		[ -n "$_h_badopt" ] && echo "Option $_h_badopt of the radio holds an invalid value"
		json_set_position "$__top"
		wireless_setup_failed INVALID_VALUE
		return 1
	fi
	printf '%s\n%s\n%s\n%s\n%s\n\n' "${__conf_channel:+channel=$__conf_channel}" \
		"${channel_list:+chanlist=$channel_list}" "${__noscan:+noscan=1}" \
		"${tx_burst:+tx_queue_data2_burst=$tx_burst}" "$base_cfg" >> "$__file"
	_h_digest=$(md5sum < "$__file")
	printf 'radio_config_id=%s\n' "${_h_digest%% *}" >> "$__file"

	json_set_position "$__top"
	return 0
}

# mac80211_hostapd_setup_bss <phy> <ifname> <macaddr> <type>: the section of
# one access point, appended to the radio's hostapd file; type is
# "interface" for the first access point and "bss" for the others.
mac80211_hostapd_setup_bss() {
	local phy="$1" ifname="$2" macaddr="$3" type="$4"
	local hostapd_cfg='' wds wds_bridge start_disabled dtim_period max_listen_int
	local __ok=1 __v

	hostapd_set_bss_options hostapd_cfg "$phy" "$ifname" || return 1
	json_get_vars wds:0 wds_bridge start_disabled dtim_period max_listen_int
	for __v in "$wds_bridge" "$dtim_period" "$max_listen_int" "$macaddr"; do
		_h_bad_value "$__v" && __ok=
	done
	if [ -z "$__ok" ] || ! _h_ifname_ok "$phy"; then
		echo "Interface ${_w_iface-} holds an invalid value"
		wireless_setup_vif_failed INVALID_VALUE
		return 1
	fi

	{
		printf '%s=%s\n%s\n' "$type" "$ifname" "$hostapd_cfg"
		if _h_gt0 "$wds"; then
			echo "wds_sta=1"
			[ -n "$wds_bridge" ] && echo "wds_bridge=$wds_bridge"
		fi
		{ _h_gt0 "${staidx:-0}" || [ "$start_disabled" = 1 ]; } && echo "start_disabled=1"
		printf 'bssid=%s\n%s\n%s\n' "$macaddr" "${dtim_period:+dtim_period=$dtim_period}" \
			"${max_listen_int:+max_listen_interval=$max_listen_int}"
	} >> "/var/run/hostapd-$phy.conf"
}
