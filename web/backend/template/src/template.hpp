// Internal interface of yuvo.template.parser: the key hash, the text
// escapers, the catalogues with their plural rule, and the compiler.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstddef>
#include <cstdint>

namespace tpl
{

// 32-bit hash of the catalogue keys, shared with the browser's table.
uint32_t sfh_hash(const char *data, size_t len);

// The key of a message: canonical context, 0x01, canonical message and,
// for a plural form, 0x02 and the form number. 0 when the key text does
// not fit the work buffer (such texts are never translated).
inline constexpr size_t key_buffer_size = 4096;
uint32_t message_key(const char *msg, size_t msglen, const char *ctx, size_t ctxlen, int plural);

// Escapers, appending to a Lua buffer (which may raise on memory).
void pcdata(luaL_Buffer *b, const char *s, size_t len);
void striptags(luaL_Buffer *b, const char *s, size_t len);
void utf8_repair(luaL_Buffer *b, const char *s, size_t len);
// Length of the valid UTF-8 sequence at s (1 for ASCII), 0 when invalid.
size_t utf8_valid(const unsigned char *s, size_t len);

// Catalogues. The active catalogue is process-wide, as the loaded ones.
// Lookup of a key in the active catalogue; false when none holds it.
bool catalog_active();
bool catalog_lookup(uint32_t key, const char **text, size_t *len);
bool catalog_load(const char *lang, const char *dir);
bool catalog_change(const char *lang);
void catalog_close(const char *lang);
// Form number the plural rule of the active catalogue gives for n.
int catalog_plural_form(long n);
// Entry n of the active catalogue's archives, counted across them; false
// past the last one. Looked up afresh for every n, so that a caller that
// runs Lua between two entries (which may close the catalogue) never holds
// a pointer into an unmapped archive.
bool catalog_entry(size_t n, uint32_t *key, const char **text, size_t *len);

// Evaluates a plural expression (up to ";" or the end); false when it
// does not parse or divides by zero.
bool plural_eval(const char *expr, size_t len, long n, long *result);

// Compiles a template into a function on the stack. Returns 1 with the
// function pushed, or 3 with nil, a line and the message pushed.
int compile(lua_State *L, const char *src, size_t len, const char *name);

} // namespace tpl
