// Template compiler over arbitrary text: compiling must end in a function
// or a syntax error, and the escapers must accept every byte string.
#include "../src/template.hpp"

extern "C" {
#include <lualib.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static lua_State *L = luaL_newstate();
	auto text = reinterpret_cast<const char *>(data);
	int n = tpl::compile(L, text, size, "[string]");
	if (n != 1 && n != 3)
		__builtin_trap();
	if (n == 3 && !lua_isstring(L, -1))
		__builtin_trap();
	lua_settop(L, 0);
	luaL_Buffer b;
	luaL_buffinit(L, &b);
	tpl::pcdata(&b, text, size);
	tpl::striptags(&b, text, size);
	tpl::utf8_repair(&b, text, size);
	luaL_pushresult(&b);
	lua_settop(L, 0);
	return 0;
}
