// Lua 5.1 module "vesk": connect, and the connection's call, signatures,
// objects and close. Lua errors unwind with longjmp, so nothing here holds
// a C++ object with a destructor; the message buffer lives in the
// connection's userdata.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <libvesk.h>

#include <cmath>
#include <cstring>

#define VESK_LUA_CONN "vesk.connection"

namespace
{

struct conn {
	vesk_context *ctx;
	int timeout_ms;
	blob_buf buf;
};

conn *check_conn(lua_State *L)
{
	auto *c = static_cast<conn *>(luaL_checkudata(L, 1, VESK_LUA_CONN));
	if (!c->ctx)
		luaL_error(L, "vesk connection is closed");
	return c;
}

void push_value(lua_State *L, const blob_attr *attr);

void push_members(lua_State *L, const blob_attr *attr, bool array)
{
	lua_newtable(L);
	const blob_attr *pos;
	size_t rem;
	int idx = 1;
	blobval_for_each_attr(pos, attr, rem)
	{
		push_value(L, pos);
		if (array)
			lua_rawseti(L, -2, idx++);
		else
			lua_setfield(L, -2, blobval_name(pos));
	}
}

void push_value(lua_State *L, const blob_attr *attr)
{
	switch (blobval_type(attr)) {
	case BLOBVAL_TYPE_TABLE:
		push_members(L, attr, false);
		break;
	case BLOBVAL_TYPE_ARRAY:
		push_members(L, attr, true);
		break;
	case BLOBVAL_TYPE_STRING:
		lua_pushstring(L, blobval_get_string(attr));
		break;
	case BLOBVAL_TYPE_BOOL:
		lua_pushboolean(L, blobval_get_bool(attr));
		break;
	case BLOBVAL_TYPE_INT16:
		lua_pushinteger(L, int16_t(blobval_get_u16(attr)));
		break;
	case BLOBVAL_TYPE_INT32:
		lua_pushnumber(L, int32_t(blobval_get_u32(attr)));
		break;
	case BLOBVAL_TYPE_INT64:
		lua_pushnumber(L, double(int64_t(blobval_get_u64(attr))));
		break;
	case BLOBVAL_TYPE_DOUBLE:
		lua_pushnumber(L, blobval_get_double(attr));
		break;
	default:
		lua_pushnil(L);
		break;
	}
}

// A Lua table whose keys are exactly 1..n becomes an array.
bool is_array(lua_State *L, int idx)
{
	int n = 0;
	lua_pushnil(L);
	while (lua_next(L, idx)) {
		lua_pop(L, 1);
		if (lua_type(L, -1) != LUA_TNUMBER) {
			lua_pop(L, 1);
			return false;
		}
		n++;
	}
	return n > 0 && int(lua_objlen(L, idx)) == n;
}

void add_table(lua_State *L, blob_buf *b, int idx, bool array, int depth);

void add_value(lua_State *L, blob_buf *b, const char *name, int idx, int depth)
{
	switch (lua_type(L, idx)) {
	case LUA_TBOOLEAN:
		blobval_add_bool(b, name, lua_toboolean(L, idx));
		break;
	case LUA_TNUMBER: {
		double d = lua_tonumber(L, idx);
		if (std::floor(d) == d && d >= -2147483648.0 && d <= 2147483647.0)
			blobval_add_u32(b, name, uint32_t(int32_t(d)));
		else if (std::floor(d) == d && std::fabs(d) < 9.2e18)
			blobval_add_u64(b, name, uint64_t(int64_t(d)));
		else
			blobval_add_double(b, name, d);
		break;
	}
	case LUA_TSTRING:
		blobval_add_string(b, name, lua_tostring(L, idx));
		break;
	case LUA_TTABLE: {
		if (depth > 32)
			break;
		int abs = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
		bool array = is_array(L, abs);
		void *c = blobval_open_nested(b, name, array);
		add_table(L, b, abs, array, depth + 1);
		blob_nest_end(b, c);
		break;
	}
	default:
		break;
	}
}

void add_table(lua_State *L, blob_buf *b, int idx, bool array, int depth)
{
	lua_pushnil(L);
	while (lua_next(L, idx)) {
		if (array) {
			add_value(L, b, nullptr, -1, depth);
		} else if (lua_type(L, -2) == LUA_TSTRING || lua_type(L, -2) == LUA_TNUMBER) {
			// lua_tostring on a number key would confuse lua_next: copy it.
			lua_pushvalue(L, -2);
			const char *key = lua_tostring(L, -1);
			add_value(L, b, key, -2, depth);
			lua_pop(L, 1);
		}
		lua_pop(L, 1);
	}
}

int push_status(lua_State *L, int status)
{
	lua_pushnil(L);
	lua_pushinteger(L, status);
	return 2;
}

struct call_state {
	lua_State *L;
	int count;
};

void reply_cb(vesk_request *req, int, blob_attr *msg)
{
	auto *cs = static_cast<call_state *>(req->priv);
	if (!lua_checkstack(cs->L, 2))
		return;
	push_members(cs->L, msg, false);
	cs->count++;
}

int l_connect(lua_State *L)
{
	const char *path = luaL_optstring(L, 1, nullptr);
	lua_Integer timeout = luaL_optinteger(L, 2, 30);
	vesk_context *ctx = vesk_connect(path);
	if (!ctx) {
		lua_pushnil(L);
		return 1;
	}
	auto *c = static_cast<conn *>(lua_newuserdata(L, sizeof(conn)));
	memset(c, 0, sizeof(*c));
	c->ctx = ctx;
	c->timeout_ms = timeout > 0 ? int(timeout * 1000) : 0;
	luaL_getmetatable(L, VESK_LUA_CONN);
	lua_setmetatable(L, -2);
	return 1;
}

int l_call(lua_State *L)
{
	conn *c = check_conn(L);
	const char *object = luaL_checkstring(L, 2);
	const char *method = luaL_checkstring(L, 3);
	if (!lua_isnoneornil(L, 4))
		luaL_checktype(L, 4, LUA_TTABLE);
	blob_buf_init(&c->buf, 0);
	if (lua_istable(L, 4))
		add_table(L, &c->buf, 4, false, 0);
	uint32_t id;
	int ret = vesk_lookup_id(c->ctx, object, &id);
	if (ret)
		return push_status(L, ret);
	int top = lua_gettop(L);
	call_state cs = {L, 0};
	ret = vesk_invoke(c->ctx, id, method, c->buf.head, reply_cb, &cs, c->timeout_ms);
	if (ret) {
		lua_settop(L, top);
		return push_status(L, ret);
	}
	if (!cs.count) {
		lua_newtable(L);
		cs.count = 1;
	}
	return cs.count;
}

struct sig_state {
	lua_State *L;
	bool found;
};

void signature_cb(vesk_context *, vesk_object_data *obj, void *priv)
{
	auto *ss = static_cast<sig_state *>(priv);
	if (ss->found)
		return;
	ss->found = true;
	push_members(ss->L, obj->signature, false);
}

int l_signatures(lua_State *L)
{
	conn *c = check_conn(L);
	const char *object = luaL_checkstring(L, 2);
	if (!*object || strchr(object, '*'))
		return push_status(L, VESK_STATUS_INVALID_ARGUMENT);
	sig_state ss = {L, false};
	int ret = vesk_lookup(c->ctx, object, signature_cb, &ss);
	if (ret || !ss.found) {
		if (ss.found)
			lua_pop(L, 1);
		return push_status(L, ret ? ret : VESK_STATUS_NOT_FOUND);
	}
	return 1;
}

struct objects_state {
	lua_State *L;
	int n;
};

void objects_cb(vesk_context *, vesk_object_data *obj, void *priv)
{
	auto *os = static_cast<objects_state *>(priv);
	lua_pushstring(os->L, obj->path);
	lua_rawseti(os->L, -2, ++os->n);
}

int l_objects(lua_State *L)
{
	conn *c = check_conn(L);
	lua_newtable(L);
	objects_state os = {L, 0};
	int ret = vesk_lookup(c->ctx, nullptr, objects_cb, &os);
	if (ret && ret != VESK_STATUS_NOT_FOUND) {
		lua_pop(L, 1);
		return push_status(L, ret);
	}
	return 1;
}

int l_close(lua_State *L)
{
	auto *c = static_cast<conn *>(luaL_checkudata(L, 1, VESK_LUA_CONN));
	if (c->ctx) {
		vesk_free(c->ctx);
		c->ctx = nullptr;
	}
	blob_buf_free(&c->buf);
	return 0;
}

const luaL_Reg conn_methods[] = {
        {"call", l_call},  {"signatures", l_signatures}, {"objects", l_objects}, {"close", l_close},
        {"__gc", l_close}, {nullptr, nullptr},
};

const luaL_Reg module_functions[] = {
        {"connect", l_connect},
        {nullptr, nullptr},
};

} // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_vesk(lua_State *L)
{
	luaL_newmetatable(L, VESK_LUA_CONN);
	lua_pushvalue(L, -1);
	lua_setfield(L, -2, "__index");
	luaL_register(L, nullptr, conn_methods);
	lua_pop(L, 1);
	luaL_register(L, "vesk", module_functions);
	return 1;
}
