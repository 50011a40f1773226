// The Lua 5.1 module polvex: one table of functions per backend, each
// taking an interface name. Lua errors unwind with longjmp: nothing here
// holds an object with a destructor across a call that may raise.
#include "polvex.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace
{

const polvex_ops *ops_of(lua_State *L)
{
	return static_cast<const polvex_ops *>(lua_touserdata(L, lua_upvalueindex(1)));
}

// A zero-filled list or text buffer of the library's size, one per call
// at a time (the module is single-threaded).
char *zeroed()
{
	static char buf[POLVEX_BUFSIZE];
	memset(buf, 0, sizeof(buf));
	return buf;
}

const char *cipher_list(int ciphers, char *out, size_t size)
{
	static const struct {
		int bit;
		const char *word;
	} words[] = {{POLVEX_CIPHER_WEP40, "WEP-40, "},   {POLVEX_CIPHER_WEP104, "WEP-104, "},
	             {POLVEX_CIPHER_TKIP, "TKIP, "},      {POLVEX_CIPHER_CCMP, "CCMP, "},
	             {POLVEX_CIPHER_GCMP, "GCMP, "},      {POLVEX_CIPHER_WRAP, "WRAP, "},
	             {POLVEX_CIPHER_AESOCB, "AES-OCB, "}, {POLVEX_CIPHER_CKIP, "CKIP, "}};
	out[0] = 0;
	for (auto &w : words)
		if (ciphers & w.bit)
			strncat(out, w.word, size - strlen(out) - 1);
	if (!ciphers || (ciphers & POLVEX_CIPHER_NONE))
		strncat(out, "NONE, ", size - strlen(out) - 1);
	size_t n = strlen(out);
	if (n >= 2)
		out[n - 2] = 0;
	return out;
}

const char *kmgmt_list(int suites, char *out, size_t size)
{
	static const struct {
		int bit;
		const char *word;
	} words[] = {{POLVEX_KMGMT_PSK, "PSK/"},
	             {POLVEX_KMGMT_8021x, "802.1X/"},
	             {POLVEX_KMGMT_SAE, "SAE/"},
	             {POLVEX_KMGMT_OWE, "OWE/"}};
	out[0] = 0;
	for (auto &w : words)
		if (suites & w.bit)
			strncat(out, w.word, size - strlen(out) - 1);
	if (!suites || (suites & POLVEX_KMGMT_NONE))
		strncat(out, "NONE/", size - strlen(out) - 1);
	size_t n = strlen(out);
	if (n)
		out[n - 1] = 0;
	return out;
}

void describe(const polvex_crypto_entry *c, char *out, size_t size)
{
	char ciphers[96], suites[48];
	if (!c->enabled) {
		snprintf(out, size, "None");
	} else if (c->auth_algs && !c->wpa_version) {
		const char *kind =
		        (c->auth_algs & POLVEX_AUTH_OPEN) && (c->auth_algs & POLVEX_AUTH_SHARED)
		                ? "WEP Open/Shared"
		        : (c->auth_algs & POLVEX_AUTH_OPEN) ? "WEP Open System"
		                                            : "WEP Shared Auth";
		snprintf(out, size, "%s (%s)", kind,
		         cipher_list(c->pair_ciphers, ciphers, sizeof(ciphers)));
	} else if (c->wpa_version) {
		char versions[32] = "";
		int n = !!(c->wpa_version & 1) + !!(c->wpa_version & 2) + !!(c->wpa_version & 4);
		if (n > 1)
			strcat(versions, "mixed ");
		if (c->wpa_version & 1)
			strcat(versions, "WPA/");
		if (c->wpa_version & 2)
			strcat(versions, "WPA2/");
		if (c->wpa_version & 4)
			strcat(versions, "WPA3/");
		versions[strlen(versions) - 1] = 0;
		snprintf(out, size, "%s %s (%s)", versions,
		         kmgmt_list(c->auth_suites, suites, sizeof(suites)),
		         cipher_list(c->pair_ciphers | c->group_ciphers, ciphers, sizeof(ciphers)));
	} else {
		snprintf(out, size, "None");
	}
}

void set_bool(lua_State *L, const char *k, bool v)
{
	lua_pushboolean(L, v);
	lua_setfield(L, -2, k);
}

void set_num(lua_State *L, const char *k, double v)
{
	lua_pushnumber(L, v);
	lua_setfield(L, -2, k);
}

void set_str(lua_State *L, const char *k, const char *v)
{
	lua_pushstring(L, v);
	lua_setfield(L, -2, k);
}

void name_array(lua_State *L, const char *key, int bits, const char *const *names, int count)
{
	lua_newtable(L);
	int n = 1;
	for (int b = 0; b < count; b++)
		if ((bits & (1 << b)) && names[b]) {
			lua_pushstring(L, names[b]);
			lua_rawseti(L, -2, n++);
		}
	lua_setfield(L, -2, key);
}

void push_crypto(lua_State *L, const polvex_crypto_entry *c)
{
	char desc[256];
	describe(c, desc, sizeof(desc));
	lua_newtable(L);
	set_bool(L, "enabled", c->enabled);
	set_str(L, "description", desc);
	if (!c->enabled)
		return;
	set_bool(L, "wep", c->wpa_version == 0);
	set_num(L, "wpa", c->wpa_version);
	name_array(L, "pair_ciphers", c->pair_ciphers, POLVEX_CIPHER_NAMES, POLVEX_CIPHER_COUNT);
	name_array(L, "group_ciphers", c->group_ciphers, POLVEX_CIPHER_NAMES, POLVEX_CIPHER_COUNT);
	name_array(L, "auth_suites", c->auth_suites, POLVEX_KMGMT_NAMES, POLVEX_KMGMT_COUNT);
	static const char *const algs[] = {"OPEN", "SHARED"};
	name_array(L, "auth_algs", c->auth_algs, algs, 2);
}

void mac_text(const uint8_t *m, char *out)
{
	snprintf(out, 18, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

void push_rate(lua_State *L, const char *p, const polvex_rate_entry *r)
{
	char k[24];
	auto key = [&](const char *s) {
		snprintf(k, sizeof(k), "%s%s", p, s);
		return k;
	};
	set_num(L, key("rate"), r->rate);
	set_bool(L, key("ht"), r->is_ht);
	set_bool(L, key("vht"), r->is_vht);
	set_bool(L, key("he"), r->is_he);
	set_num(L, key("mhz"), r->mhz);
	if (r->is_ht) {
		set_bool(L, key("40mhz"), r->is_40mhz);
		set_num(L, key("mcs"), r->mcs);
		set_bool(L, key("short_gi"), r->is_short_gi);
	} else if (r->is_vht || r->is_he) {
		set_num(L, key("mcs"), r->mcs);
		set_num(L, key("nss"), r->nss);
		if (r->is_he) {
			set_num(L, key("he_gi"), r->he_gi);
			set_num(L, key("he_dcm"), r->he_dcm);
		}
		if (r->is_vht)
			set_bool(L, key("short_gi"), r->is_short_gi);
	}
}

using int_op = int (*)(const char *, int *);

template <size_t Offset> int l_int(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	int_op op = *reinterpret_cast<const int_op *>(reinterpret_cast<const char *>(ops_of(L)) +
	                                              Offset);
	int v = 0;
	if (op && !op(ifname, &v))
		lua_pushnumber(L, v);
	else
		lua_pushnil(L);
	return 1;
}

using text_op = int (*)(const char *, char *);

template <size_t Offset> int l_text(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	text_op op = *reinterpret_cast<const text_op *>(reinterpret_cast<const char *>(ops_of(L)) +
	                                                Offset);
	char *buf = zeroed();
	if (op && !op(ifname, buf))
		lua_pushstring(L, buf);
	else
		lua_pushnil(L);
	return 1;
}

int l_mode(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	int v = 0;
	if (ops_of(L)->mode(ifname, &v) || v < 0 || v > 9)
		v = 0;
	lua_pushstring(L, POLVEX_OPMODE_NAMES[v]);
	return 1;
}

int l_assoclist(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	char *buf = zeroed();
	int len = 0;
	lua_newtable(L);
	if (ops_of(L)->assoclist(ifname, buf, &len))
		return 1;
	for (int off = 0; off + int(sizeof(polvex_assoclist_entry)) <= len;
	     off += int(sizeof(polvex_assoclist_entry))) {
		const polvex_assoclist_entry *e =
		        reinterpret_cast<const polvex_assoclist_entry *>(buf + off);
		char mac[18];
		mac_text(e->mac, mac);
		lua_newtable(L);
		set_num(L, "signal", e->signal);
		set_num(L, "noise", e->noise);
		set_num(L, "inactive", e->inactive);
		set_num(L, "rx_packets", e->rx_packets);
		set_num(L, "tx_packets", e->tx_packets);
		push_rate(L, "rx_", &e->rx_rate);
		push_rate(L, "tx_", &e->tx_rate);
		if (e->thr)
			set_num(L, "expected_throughput", e->thr);
		lua_setfield(L, -2, mac);
	}
	return 1;
}

int l_txpwrlist(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	char *buf = zeroed();
	int len = 0;
	if (ops_of(L)->txpwrlist(ifname, buf, &len) || len <= 0)
		return 0;
	lua_newtable(L);
	int n = 1;
	for (int off = 0; off + int(sizeof(polvex_txpwrlist_entry)) <= len;
	     off += int(sizeof(polvex_txpwrlist_entry))) {
		const polvex_txpwrlist_entry *e =
		        reinterpret_cast<const polvex_txpwrlist_entry *>(buf + off);
		lua_newtable(L);
		set_num(L, "dbm", e->dbm);
		set_num(L, "mw", e->mw);
		lua_rawseti(L, -2, n++);
	}
	return 1;
}

int l_scanlist(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	char *buf = zeroed();
	int len = 0;
	lua_newtable(L);
	if (ops_of(L)->scanlist(ifname, buf, &len))
		return 1;
	int n = 1;
	for (int off = 0; off + int(sizeof(polvex_scanlist_entry)) <= len;
	     off += int(sizeof(polvex_scanlist_entry))) {
		const polvex_scanlist_entry *e =
		        reinterpret_cast<const polvex_scanlist_entry *>(buf + off);
		char mac[18], ssid[POLVEX_ESSID_MAX_SIZE + 1];
		mac_text(e->mac, mac);
		memcpy(ssid, e->ssid, POLVEX_ESSID_MAX_SIZE);
		ssid[POLVEX_ESSID_MAX_SIZE] = 0;
		lua_newtable(L);
		set_str(L, "bssid", mac);
		if (ssid[0])
			set_str(L, "ssid", ssid);
		set_num(L, "channel", e->channel);
		unsigned mode = unsigned(e->mode) <= 9 ? unsigned(e->mode) : 0;
		set_str(L, "mode", POLVEX_OPMODE_NAMES[mode]);
		set_num(L, "quality", e->quality);
		set_num(L, "quality_max", e->quality_max);
		set_num(L, "signal", e->signal - 256);
		push_crypto(L, &e->crypto);
		lua_setfield(L, -2, "encryption");
		lua_rawseti(L, -2, n++);
	}
	return 1;
}

int l_freqlist(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	char *buf = zeroed();
	int len = 0;
	lua_newtable(L);
	if (ops_of(L)->freqlist(ifname, buf, &len))
		return 1;
	int n = 1;
	for (int off = 0; off + int(sizeof(polvex_freqlist_entry)) <= len;
	     off += int(sizeof(polvex_freqlist_entry))) {
		const polvex_freqlist_entry *e =
		        reinterpret_cast<const polvex_freqlist_entry *>(buf + off);
		lua_newtable(L);
		set_num(L, "mhz", e->mhz);
		set_num(L, "channel", e->channel);
		set_bool(L, "restricted", e->restricted);
		lua_rawseti(L, -2, n++);
	}
	return 1;
}

int l_countrylist(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	char *buf = zeroed();
	int len = 0;
	lua_newtable(L);
	if (ops_of(L)->countrylist(ifname, buf, &len))
		return 1;
	int n = 1;
	for (const polvex_iso3166_entry *row = POLVEX_ISO3166_NAMES; row->iso3166; row++)
		for (int off = 0; off + int(sizeof(polvex_country_entry)) <= len;
		     off += int(sizeof(polvex_country_entry))) {
			const polvex_country_entry *e =
			        reinterpret_cast<const polvex_country_entry *>(buf + off);
			if (e->iso3166 != row->iso3166)
				continue;
			char alpha2[3], ccode[5], name[29];
			snprintf(alpha2, sizeof(alpha2), "%c%c", row->iso3166 / 256,
			         row->iso3166 % 256);
			memcpy(ccode, e->ccode, 4);
			ccode[4] = 0;
			memcpy(name, row->name, 28);
			name[28] = 0;
			lua_newtable(L);
			set_str(L, "alpha2", alpha2);
			set_str(L, "ccode", ccode);
			set_str(L, "name", name);
			lua_rawseti(L, -2, n++);
		}
	return 1;
}

int l_hwmodelist(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	int v = 0;
	if (ops_of(L)->hwmodelist(ifname, &v)) {
		lua_pushnil(L);
		return 1;
	}
	static const char *const names[] = {"a", "b", "g", "n", "ac", "ad", "ax"};
	lua_newtable(L);
	for (int b = 0; b < 7; b++)
		set_bool(L, names[b], v & (1 << b));
	return 1;
}

int l_htmodelist(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	int v = 0;
	if (ops_of(L)->htmodelist(ifname, &v)) {
		lua_pushnil(L);
		return 1;
	}
	lua_newtable(L);
	for (int b = 0; b < POLVEX_HTMODE_COUNT; b++)
		if (POLVEX_HTMODE_NAMES[b])
			set_bool(L, POLVEX_HTMODE_NAMES[b], v & (1 << b));
	return 1;
}

int l_encryption(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	polvex_crypto_entry c;
	memset(&c, 0, sizeof(c));
	if (ops_of(L)->encryption(ifname, &c))
		lua_pushnil(L);
	else
		push_crypto(L, &c);
	return 1;
}

int l_mbssid_support(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	int v = 0;
	if (ops_of(L)->mbssid_support(ifname, &v))
		lua_pushnil(L);
	else
		lua_pushboolean(L, v);
	return 1;
}

int l_hardware_id(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	polvex_hardware_id id;
	memset(&id, 0, sizeof(id));
	if (ops_of(L)->hardware_id(ifname, &id)) {
		lua_pushnil(L);
		return 1;
	}
	lua_newtable(L);
	set_num(L, "vendor_id", id.vendor_id);
	set_num(L, "device_id", id.device_id);
	set_num(L, "subsystem_vendor_id", id.subsystem_vendor_id);
	set_num(L, "subsystem_device_id", id.subsystem_device_id);
	return 1;
}

int l_type(lua_State *L)
{
	const char *ifname = luaL_checkstring(L, 1);
	const char *t = polvex_type(ifname);
	if (t)
		lua_pushstring(L, t);
	else
		lua_pushnil(L);
	return 1;
}

int l_gc(lua_State *)
{
	polvex_finish();
	return 0;
}

#define INT_OP(f)                                                                                  \
	{                                                                                          \
#f, l_int < offsetof(polvex_ops, f)>                                               \
	}
#define TEXT_OP(f)                                                                                 \
	{                                                                                          \
#f, l_text < offsetof(polvex_ops, f)>                                              \
	}

const luaL_Reg backend_functions[] = {
        INT_OP(channel),
        INT_OP(frequency),
        INT_OP(frequency_offset),
        INT_OP(txpower),
        INT_OP(txpower_offset),
        INT_OP(bitrate),
        INT_OP(signal),
        INT_OP(noise),
        INT_OP(quality),
        INT_OP(quality_max),
        {"mode", l_mode},
        TEXT_OP(ssid),
        TEXT_OP(bssid),
        TEXT_OP(country),
        {"assoclist", l_assoclist},
        {"txpwrlist", l_txpwrlist},
        {"scanlist", l_scanlist},
        {"freqlist", l_freqlist},
        {"countrylist", l_countrylist},
        {"hwmodelist", l_hwmodelist},
        {"htmodelist", l_htmodelist},
        {"encryption", l_encryption},
        {"mbssid_support", l_mbssid_support},
        {"hardware_id", l_hardware_id},
        TEXT_OP(hardware_name),
        TEXT_OP(phyname),
};

void backend_table(lua_State *L, const char *registry_name, const polvex_ops *ops)
{
	luaL_newmetatable(L, registry_name);
	lua_pushcfunction(L, l_type);
	lua_setfield(L, -2, "type");
	lua_pushcfunction(L, l_gc);
	lua_setfield(L, -2, "__gc");
	for (const luaL_Reg &r : backend_functions) {
		lua_pushlightuserdata(L, const_cast<polvex_ops *>(ops));
		lua_pushcclosure(L, r.func, 1);
		lua_setfield(L, -2, r.name);
	}
	lua_pushvalue(L, -1);
	lua_setfield(L, -2, "__index");
}

const luaL_Reg module_functions[] = {{"type", l_type}, {"__gc", l_gc}, {nullptr, nullptr}};

} // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_polvex(lua_State *L)
{
	luaL_register(L, "polvex", module_functions);
	backend_table(L, "polvex.nl80211", &nl80211_ops);
	lua_setfield(L, -2, "nl80211");
	backend_table(L, "polvex.wext", &wext_ops);
	lua_setfield(L, -2, "wext");
	return 1;
}
