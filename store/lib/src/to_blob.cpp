// dalk_to_blob: a section's options as a blobval table.
#include <libdalk/blob.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const blobval_policy *find_param(const dalk_blob_param_list *p, const char *name)
{
	for (int i = 0; i < p->n_params; i++)
		if (p->params[i].name && !strcmp(p->params[i].name, name))
			return &p->params[i];
	return nullptr;
}

bool to_integer(const char *s, long long min, long long max, long long &out)
{
	if (!*s)
		return false;
	char *end;
	errno = 0;
	long long v = strtoll(s, &end, 0);
	if (errno == ERANGE && max == LLONG_MAX) {
		// Masks such as 0xffffffffffffffff: keep the bit pattern.
		errno = 0;
		unsigned long long u = strtoull(s, &end, 0);
		if (errno || *end || *s == '-')
			return false;
		v = static_cast<long long>(u);
	} else if (errno || *end) {
		return false;
	}
	// 32-bit and smaller values may be given as unsigned (0xffffffff).
	if (v < min || v > max) {
		unsigned long long umax = static_cast<unsigned long long>(max) * 2 + 1;
		if (v < 0 || static_cast<unsigned long long>(v) > umax)
			return false;
	}
	out = v;
	return true;
}

int add_words(blob_buf *b, const char *s)
{
	std::string w;
	for (const char *q = s;; q++) {
		if (*q && !strchr(" \t\n", *q)) {
			w.push_back(*q);
			continue;
		}
		if (!w.empty() && blobval_add_string(b, nullptr, w.c_str()) < 0)
			return DALK_ERR_MEM;
		w.clear();
		if (!*q)
			return DALK_OK;
	}
}

int add_option(blob_buf *b, const dalk_option *o, int type)
{
	const char *name = o->e.name;
	bool list = o->type == DALK_TYPE_LIST;
	if (type == BLOBVAL_TYPE_ARRAY || (type == BLOBVAL_TYPE_UNSPEC && list)) {
		void *c = blobval_open_array(const_cast<blob_buf *>(b), name);
		if (!c)
			return DALK_ERR_MEM;
		int r = DALK_OK;
		if (list) {
			for (dalk_list *n = o->v.list.next; n != &o->v.list && !r; n = n->next) {
				auto *e = dalk_list_entry(n, dalk_element);
				if (blobval_add_string(b, nullptr, e->name) < 0)
					r = DALK_ERR_MEM;
			}
		} else {
			r = add_words(b, o->v.string);
		}
		blobval_close_array(b, c);
		return r;
	}
	std::string value;
	if (list) {
		for (dalk_list *n = o->v.list.next; n != &o->v.list; n = n->next) {
			if (!value.empty())
				value.push_back(' ');
			value += dalk_list_entry(n, dalk_element)->name;
		}
	} else {
		value = o->v.string;
	}
	const char *v = value.c_str();
	int r = 0;
	long long i;
	switch (type) {
	case BLOBVAL_TYPE_UNSPEC:
	case BLOBVAL_TYPE_STRING:
		r = blobval_add_string(b, name, v);
		break;
	case BLOBVAL_TYPE_BOOL:
		if (!strcmp(v, "1") || !strcmp(v, "true"))
			r = blobval_add_bool(b, name, true);
		else if (!strcmp(v, "0") || !strcmp(v, "false"))
			r = blobval_add_bool(b, name, false);
		break;
	case BLOBVAL_TYPE_INT16:
		if (to_integer(v, INT16_MIN, INT16_MAX, i))
			r = blobval_add_u16(b, name, static_cast<uint16_t>(i));
		break;
	case BLOBVAL_TYPE_INT32:
		if (to_integer(v, INT32_MIN, INT32_MAX, i))
			r = blobval_add_u32(b, name, static_cast<uint32_t>(i));
		break;
	case BLOBVAL_TYPE_INT64:
		if (to_integer(v, LLONG_MIN, LLONG_MAX, i))
			r = blobval_add_u64(b, name, static_cast<uint64_t>(i));
		break;
	case BLOBVAL_TYPE_DOUBLE: {
		char *end;
		errno = 0;
		double d = strtod(v, &end);
		if (*v && !*end && !errno && std::isfinite(d))
			r = blobval_add_double(b, name, d);
		break;
	}
	default:
		break; // tables have no text form
	}
	return r < 0 ? DALK_ERR_MEM : DALK_OK;
}

} // namespace

extern "C" int dalk_to_blob(blob_buf *b, dalk_section *s, const dalk_blob_param_list *p)
{
	if (!b || !s || !p || p->n_params < 0 || (p->n_params && !p->params))
		return DALK_ERR_INVAL;
	try {
		for (dalk_list *n = s->options.next; n != &s->options; n = n->next) {
			auto *o = dalk_list_entry(n, dalk_option);
			const blobval_policy *param = find_param(p, o->e.name);
			if (!param)
				continue;
			if (int r = add_option(b, o, param->type))
				return r;
		}
	} catch (const std::bad_alloc &) {
		return DALK_ERR_MEM;
	}
	return DALK_OK;
}
