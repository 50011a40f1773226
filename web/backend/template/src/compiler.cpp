// Template compiler: the template text is cut into tokens with one token
// of look-ahead (a "-" in the next tag trims the text before it), and the
// Lua source of each token is handed to the interpreter as it is made.
// Literal texts are escaped so they hold no line feed; each token's code
// is followed by the line feeds of its source that its code lacks, so
// the interpreter's line numbers are the template's.
#include "template.hpp"

#include <cstdlib>
#include <cstring>

namespace tpl
{
namespace
{

enum kind { TEXT, CODE, EXPR, TRANS, TRANS_RAW, INCLUDE, COMMENT, END, UNTERMINATED };

struct token {
	kind k;
	size_t start, len; // content
	size_t next;       // where the following token starts
	bool trim_before, trim_after;
};

struct state {
	const char *src;
	size_t len;
	token la;
	bool trim_next_text;
	char *out;
	size_t out_len, out_cap;
	bool nomem, unterminated;
};

bool is_ws(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

token scan(const char *s, size_t len, size_t pos)
{
	token t{END, pos, 0, pos, false, false};
	if (pos >= len)
		return t;
	if (len - pos < 2 || s[pos] != '<' || s[pos + 1] != '%') {
		const char *open = nullptr;
		for (size_t i = pos; i + 1 < len; i++)
			if (s[i] == '<' && s[i + 1] == '%') {
				open = s + i;
				break;
			}
		size_t end = open ? size_t(open - s) : len;
		t.k = TEXT;
		t.len = end - pos;
		t.next = end;
		return t;
	}
	size_t p = pos + 2;
	if (p < len && s[p] == '-') {
		t.trim_before = true;
		p++;
	}
	size_t q = p;
	while (q < len && (s[q] == ' ' || s[q] == '\t'))
		q++;
	t.k = CODE;
	if (q < len) {
		switch (s[q]) {
		case '=':
			t.k = EXPR;
			break;
		case ':':
			t.k = TRANS;
			break;
		case '_':
			t.k = TRANS_RAW;
			break;
		case '+':
			t.k = INCLUDE;
			break;
		case '#':
			t.k = COMMENT;
			break;
		default:
			break;
		}
	}
	if (t.k != CODE)
		p = q + 1;
	size_t close = len;
	for (size_t i = p; i + 1 < len; i++)
		if (s[i] == '%' && s[i + 1] == '>') {
			close = i;
			break;
		}
	if (close == len) {
		t.k = UNTERMINATED;
		return t;
	}
	size_t end = close;
	if (end > p && s[end - 1] == '-') {
		t.trim_after = true;
		end--;
	}
	t.start = p;
	t.len = end - p;
	t.next = close + 2;
	return t;
}

bool reserve(state &st, size_t more)
{
	if (st.out_len + more <= st.out_cap)
		return true;
	size_t cap = st.out_cap ? st.out_cap : 256;
	while (cap < st.out_len + more)
		cap *= 2;
	char *n = static_cast<char *>(realloc(st.out, cap));
	if (!n)
		return st.nomem = true, false;
	st.out = n;
	st.out_cap = cap;
	return true;
}

void put(state &st, const char *s, size_t n)
{
	if (n == 0 || !reserve(st, n))
		return;
	memcpy(st.out + st.out_len, s, n);
	st.out_len += n;
}

void puts_(state &st, const char *s)
{
	put(st, s, strlen(s));
}

// A Lua string literal's body: no line feed or carriage return stays raw.
void put_literal(state &st, const char *s, size_t n, bool xml)
{
	for (size_t i = 0; i < n; i++) {
		char c = s[i];
		switch (c) {
		case '\\':
			puts_(st, "\\\\");
			break;
		case '"':
			puts_(st, xml ? "&#34;" : "\\\"");
			break;
		case '\n':
			puts_(st, "\\n");
			break;
		case '\r':
			puts_(st, "\\r");
			break;
		case '\0':
			puts_(st, "\\000");
			break;
		case '&':
			xml ? puts_(st, "&#38;") : put(st, &c, 1);
			break;
		case '\'':
			xml ? puts_(st, "&#39;") : put(st, &c, 1);
			break;
		case '<':
			xml ? puts_(st, "&#60;") : put(st, &c, 1);
			break;
		case '>':
			xml ? puts_(st, "&#62;") : put(st, &c, 1);
			break;
		default:
			put(st, &c, 1);
			break;
		}
	}
}

void translation(state &st, const token &t)
{
	const char *s = st.src + t.start;
	size_t n = t.len;
	while (n && is_ws(*s))
		s++, n--;
	while (n && is_ws(s[n - 1]))
		n--;
	size_t bar = n;
	for (size_t i = 0; i < n; i++)
		if (s[i] == '|' && (i == 0 || s[i - 1] != '\\')) {
			bar = i;
			break;
		}
	const char *text = s;
	size_t tlen = n;
	if (catalog_active()) {
		uint32_t key = bar < n ? message_key(s, bar, s + bar + 1, n - bar - 1, -1)
		                       : message_key(s, n, nullptr, 0, -1);
		const char *tr;
		size_t trlen;
		if (key && catalog_lookup(key, &tr, &trlen))
			text = tr, tlen = trlen;
	}
	puts_(st, "write(\"");
	put_literal(st, text, tlen, t.k == TRANS);
	puts_(st, "\") ");
}

void emit(state &st, token &t)
{
	const char *s = st.src + t.start;
	switch (t.k) {
	case TEXT:
		puts_(st, "write(\"");
		put_literal(st, s, t.len, false);
		puts_(st, "\") ");
		break;
	case CODE:
		put(st, s, t.len);
		puts_(st, " ");
		break;
	case EXPR:
		puts_(st, "write(tostring((");
		put(st, s, t.len);
		puts_(st, ") or \"\")) ");
		break;
	case TRANS:
	case TRANS_RAW:
		translation(st, t);
		break;
	case INCLUDE:
		puts_(st, "include(\"");
		put_literal(st, s, t.len, false);
		puts_(st, "\") ");
		break;
	default:
		break;
	}
}

// Line feeds of the source from..to that the code did not carry.
void pad_lines(state &st, size_t from, size_t to, const token &t)
{
	for (size_t i = from; i < to; i++) {
		if (st.src[i] != '\n')
			continue;
		bool kept = (t.k == CODE || t.k == EXPR) && i >= t.start && i < t.start + t.len;
		if (!kept)
			puts_(st, "\n");
	}
}

const char *reader(lua_State *, void *data, size_t *size)
{
	auto &st = *static_cast<state *>(data);
	st.out_len = 0;
	while (st.out_len == 0 && !st.nomem) {
		token t = st.la;
		if (t.k == END)
			break;
		if (t.k == UNTERMINATED) {
			st.unterminated = true;
			break;
		}
		st.la = scan(st.src, st.len, t.next);
		// Line feeds of a tag lie in its content; a text keeps those
		// it lost to trimming.
		size_t from = t.start, to = t.k == TEXT ? t.next : t.start + t.len;
		if (t.k == TEXT) {
			if (st.trim_next_text)
				while (t.len && is_ws(st.src[t.start]))
					t.start++, t.len--;
			if (st.la.k != TEXT && st.la.k != END && st.la.trim_before)
				while (t.len && is_ws(st.src[t.start + t.len - 1]))
					t.len--;
			st.trim_next_text = false;
			if (t.len)
				emit(st, t);
		} else {
			st.trim_next_text = t.trim_after;
			emit(st, t);
		}
		pad_lines(st, from, to, t);
	}
	if (st.nomem)
		return nullptr;
	*size = st.out_len;
	return st.out_len ? st.out : nullptr;
}

} // namespace

int compile(lua_State *L, const char *src, size_t len, const char *name)
{
	state st{};
	st.src = src;
	st.len = len;
	st.la = scan(src, len, 0);
	lua_pushfstring(L, "=%s", name);
	const char *chunkname = lua_tostring(L, -1);
	int rc = lua_load(L, reader, &st, chunkname);
	lua_remove(L, -2);
	int line = 0;
	const char *msg = nullptr;
	size_t skip = 0;
	if (st.nomem) {
		msg = "out of memory";
	} else if (st.unterminated) {
		line = 1;
		for (size_t i = 0; i < len; i++)
			line += src[i] == '\n';
		msg = "'%>' expected before end of file";
	} else if (rc != 0) {
		msg = lua_tostring(L, -1);
		if (!msg)
			msg = "";
		// "name:N: message": drop the position, keep N for the mapping.
		// The interpreter cuts chunk names to LUA_IDSIZE - 1 bytes.
		size_t nl = strlen(name);
		if (nl > LUA_IDSIZE - 1)
			nl = LUA_IDSIZE - 1;
		if (!strncmp(msg, name, nl) && msg[nl] == ':') {
			char *end;
			long gen = strtol(msg + nl + 1, &end, 10);
			if (end > msg + nl + 1 && end[0] == ':' && end[1] == ' ') {
				line = int(gen);
				skip = size_t(end + 2 - msg);
			}
		}
	}
	free(st.out);
	if (!msg)
		return 1;
	// The interpreter's message stays on the stack below while used.
	lua_pushnil(L);
	lua_pushinteger(L, line);
	lua_pushfstring(L, "Syntax error in %s:%d: %s", name, line, msg + skip);
	// Below them: the interpreter's message, or the function loaded
	// from a cut-short text.
	lua_remove(L, -4);
	return 3;
}

} // namespace tpl
