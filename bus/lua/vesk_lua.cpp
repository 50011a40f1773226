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
#include <cstdlib>
#include <cstring>

#define VESK_LUA_CONN "vesk.connection"

namespace
{

// A connection keeps the ids of the objects it called, so a call is one
// round trip instead of a lookup and the call. Ids are never reused while
// the bus runs; an object that went away and came back has a new one.
constexpr int max_known_ids = 8;

struct known_id {
	char *path;
	uint32_t id;
};

struct conn {
	vesk_context *ctx;
	int timeout_ms;
	blob_buf buf;
	// Reply messages of the last call: copied while the call runs and
	// pushed after it returned, so no Lua error can unwind through libvesk.
	blob_attr **replies;
	int n_replies, cap_replies;
	known_id known[max_known_ids];
	int n_known;
};

known_id *find_known(conn *c, const char *path)
{
	for (int i = 0; i < c->n_known; i++)
		if (!strcmp(c->known[i].path, path))
			return &c->known[i];
	return nullptr;
}

// The oldest entry makes room when the table is full.
void remember_id(conn *c, const char *path, uint32_t id)
{
	if (known_id *k = find_known(c, path)) {
		k->id = id;
		return;
	}
	char *copy = strdup(path);
	if (!copy)
		return;
	if (c->n_known == max_known_ids) {
		free(c->known[0].path);
		memmove(&c->known[0], &c->known[1], sizeof(known_id) * (max_known_ids - 1));
		c->n_known--;
	}
	c->known[c->n_known++] = known_id{copy, id};
}

void forget_ids(conn *c)
{
	for (int i = 0; i < c->n_known; i++)
		free(c->known[i].path);
	c->n_known = 0;
}

void drop_replies(conn *c)
{
	for (int i = 0; i < c->n_replies; i++)
		free(c->replies[i]);
	c->n_replies = 0;
}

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

void keep_copy(conn *c, const blob_attr *attr);

void reply_cb(vesk_request *req, int, blob_attr *msg)
{
	keep_copy(static_cast<conn *>(req->priv), msg);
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
	const known_id *known = find_known(c, object);
	int ret = 0;
	if (known) {
		id = known->id;
	} else {
		ret = vesk_lookup_id(c->ctx, object, &id);
		if (ret)
			return push_status(L, ret);
		remember_id(c, object, id);
	}
	drop_replies(c);
	ret = vesk_invoke(c->ctx, id, method, c->buf.head, reply_cb, c, c->timeout_ms);
	// "Not found" from a remembered id: the object may have come back
	// under a new one. The same id means the method itself answered so.
	uint32_t fresh;
	if (ret == VESK_STATUS_NOT_FOUND && known && !vesk_lookup_id(c->ctx, object, &fresh) &&
	    fresh != id) {
		remember_id(c, object, fresh);
		drop_replies(c);
		ret = vesk_invoke(c->ctx, fresh, method, c->buf.head, reply_cb, c, c->timeout_ms);
	}
	if (ret) {
		drop_replies(c);
		return push_status(L, ret);
	}
	int count = c->n_replies;
	luaL_checkstack(L, count + 1, "too many replies");
	for (int i = 0; i < count; i++)
		push_members(L, c->replies[i], false);
	drop_replies(c);
	if (!count) {
		lua_newtable(L);
		count = 1;
	}
	return count;
}

// Lookups also collect first and push afterwards.
void keep_copy(conn *c, const blob_attr *attr)
{
	if (c->n_replies == c->cap_replies) {
		int cap = c->cap_replies ? c->cap_replies * 2 : 4;
		void *p = realloc(c->replies, sizeof(blob_attr *) * size_t(cap));
		if (!p)
			return;
		c->replies = static_cast<blob_attr **>(p);
		c->cap_replies = cap;
	}
	if (blob_attr *copy = blob_memdup(attr))
		c->replies[c->n_replies++] = copy;
}

void signature_cb(vesk_context *, vesk_object_data *obj, void *priv)
{
	auto *c = static_cast<conn *>(priv);
	if (!c->n_replies && obj->signature)
		keep_copy(c, obj->signature);
}

int l_signatures(lua_State *L)
{
	conn *c = check_conn(L);
	const char *object = luaL_checkstring(L, 2);
	if (!*object || strchr(object, '*'))
		return push_status(L, VESK_STATUS_INVALID_ARGUMENT);
	drop_replies(c);
	int ret = vesk_lookup(c->ctx, object, signature_cb, c);
	if (ret || !c->n_replies) {
		drop_replies(c);
		return push_status(L, ret ? ret : VESK_STATUS_NOT_FOUND);
	}
	push_members(L, c->replies[0], false);
	drop_replies(c);
	return 1;
}

// Object names travel as blobval strings in the same copy list.
void objects_cb(vesk_context *, vesk_object_data *obj, void *priv)
{
	blob_buf b{};
	if (blob_buf_init(&b, 0) < 0 || blobval_add_string(&b, nullptr, obj->path) < 0) {
		blob_buf_free(&b);
		return;
	}
	keep_copy(static_cast<conn *>(priv), static_cast<blob_attr *>(blob_data(b.head)));
	blob_buf_free(&b);
}

int l_objects(lua_State *L)
{
	conn *c = check_conn(L);
	drop_replies(c);
	int ret = vesk_lookup(c->ctx, nullptr, objects_cb, c);
	if (ret && ret != VESK_STATUS_NOT_FOUND) {
		drop_replies(c);
		return push_status(L, ret);
	}
	lua_newtable(L);
	for (int i = 0; i < c->n_replies; i++) {
		lua_pushstring(L, blobval_get_string(c->replies[i]));
		lua_rawseti(L, -2, i + 1);
	}
	drop_replies(c);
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
	forget_ids(c);
	drop_replies(c);
	free(c->replies);
	c->replies = nullptr;
	c->cap_replies = 0;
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
