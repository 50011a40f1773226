// Walks a path over a json-c document. A filter keeps the members of the
// current object or array for which its condition holds, with `@` bound to
// the member and `$` to the document.
#include "expr.h"

#include <json-c/json.h>
#include <string_view>

namespace
{

struct context {
	const expression &e;
	json_object *doc;
};

void walk(const context &c, const path &p, size_t i, json_object *cur, result_list &out,
          size_t limit);

// A comparable view of one value.
struct scalar {
	enum class kind { null_, boolean, number, string, container } k = kind::null_;
	bool b = false;
	bool is_int = false;
	int64_t i = 0;
	double d = 0;
	std::string_view s;
	json_object *o = nullptr;
};

scalar view(json_object *v)
{
	scalar r;
	r.k = scalar::kind::null_;
	switch (json_object_get_type(v)) {
	case json_type_null:
		break;
	case json_type_boolean:
		r.k = scalar::kind::boolean;
		r.b = json_object_get_boolean(v);
		break;
	case json_type_int:
		r.k = scalar::kind::number;
		r.is_int = true;
		r.i = json_object_get_int64(v);
		r.d = json_object_get_double(v);
		break;
	case json_type_double:
		r.k = scalar::kind::number;
		r.d = json_object_get_double(v);
		break;
	case json_type_string:
		r.k = scalar::kind::string;
		r.s = std::string_view(json_object_get_string(v),
		                       static_cast<size_t>(json_object_get_string_len(v)));
		break;
	case json_type_object:
	case json_type_array:
		r.k = scalar::kind::container;
		r.o = v;
		break;
	}
	return r;
}

scalar view(const operand &o)
{
	scalar r;
	r.k = scalar::kind::null_;
	switch (o.lit_kind) {
	case operand::lit::null_:
		break;
	case operand::lit::boolean:
		r.k = scalar::kind::boolean;
		r.b = o.boolean;
		break;
	case operand::lit::number:
		r.k = scalar::kind::number;
		r.d = o.number;
		break;
	case operand::lit::string:
		r.k = scalar::kind::string;
		r.s = o.string;
		break;
	}
	return r;
}

// -1, 0, 1 for ordered kinds; `comparable` false when the two cannot be
// ordered (different kinds, containers for anything but equality).
int order(const scalar &a, const scalar &b, bool &comparable)
{
	comparable = a.k == b.k;
	if (!comparable)
		return 0;
	switch (a.k) {
	case scalar::kind::null_:
		return 0;
	case scalar::kind::boolean:
		return a.b == b.b ? 0 : (a.b ? 1 : -1);
	case scalar::kind::number:
		if (a.is_int && b.is_int)
			return a.i < b.i ? -1 : a.i > b.i;
		return a.d < b.d ? -1 : a.d > b.d;
	case scalar::kind::string:
		return a.s.compare(b.s) < 0 ? -1 : a.s.compare(b.s) > 0;
	case scalar::kind::container:
		break;
	}
	comparable = false;
	return json_object_equal(a.o, b.o) ? 0 : 1;
}

bool holds(cmp_op op, const scalar &a, const scalar &b)
{
	bool comparable;
	int r = order(a, b, comparable);
	bool same_kind = a.k == b.k;
	switch (op) {
	case cmp_op::eq:
		return same_kind && r == 0;
	case cmp_op::ne:
		return !(same_kind && r == 0);
	case cmp_op::lt:
		return comparable && r < 0;
	case cmp_op::le:
		return comparable && r <= 0;
	case cmp_op::gt:
		return comparable && r > 0;
	case cmp_op::ge:
		return comparable && r >= 0;
	}
	return false;
}

std::vector<scalar> values(const context &c, const operand &o, json_object *at, result_list &keep)
{
	std::vector<scalar> r;
	if (!o.is_path) {
		r.push_back(view(o));
		return r;
	}
	keep.values.clear();
	walk(c, c.e.paths[o.path], 0, o.from_root ? c.doc : at, keep, 0);
	for (json_object *v : keep.values)
		r.push_back(view(v));
	return r;
}

bool truthy(const scalar &s)
{
	return !(s.k == scalar::kind::null_ || (s.k == scalar::kind::boolean && !s.b));
}

bool test(const context &c, int n, json_object *at)
{
	const node &nd = c.e.nodes[n];
	switch (nd.kind) {
	case node_kind::or_:
		return test(c, nd.left, at) || test(c, nd.right, at);
	case node_kind::and_:
		return test(c, nd.left, at) && test(c, nd.right, at);
	case node_kind::not_:
		return !test(c, nd.left, at);
	case node_kind::test: {
		result_list keep;
		for (const scalar &s : values(c, nd.a, at, keep))
			if (truthy(s))
				return true;
		return false;
	}
	case node_kind::compare: {
		result_list ka, kb;
		std::vector<scalar> a = values(c, nd.a, at, ka);
		std::vector<scalar> b = values(c, nd.b, at, kb);
		for (const scalar &x : a)
			for (const scalar &y : b)
				if (holds(nd.op, x, y))
					return true;
		return false;
	}
	}
	return false;
}

bool full(const result_list &out, size_t limit)
{
	return limit && out.values.size() >= limit;
}

void each_child(const context &c, const path &p, size_t i, json_object *cur, const step &st,
                result_list &out, size_t limit)
{
	auto visit = [&](json_object *child) {
		if (st.kind == step_kind::filter && !test(c, st.filter, child))
			return;
		walk(c, p, i + 1, child, out, limit);
	};
	if (json_object_is_type(cur, json_type_array)) {
		size_t n = json_object_array_length(cur);
		for (size_t k = 0; k < n && !full(out, limit); k++)
			visit(json_object_array_get_idx(cur, k));
	} else if (json_object_is_type(cur, json_type_object)) {
		json_object_object_foreach(cur, key, child)
		{
			(void)key;
			if (full(out, limit))
				break;
			visit(child);
		}
	}
}

void walk(const context &c, const path &p, size_t i, json_object *cur, result_list &out,
          size_t limit)
{
	if (full(out, limit))
		return;
	if (i == p.steps.size()) {
		out.values.push_back(cur);
		return;
	}
	const step &st = p.steps[i];
	switch (st.kind) {
	case step_kind::member: {
		json_object *child;
		if (json_object_is_type(cur, json_type_object) &&
		    json_object_object_get_ex(cur, st.name.c_str(), &child))
			walk(c, p, i + 1, child, out, limit);
		return;
	}
	case step_kind::index: {
		if (!json_object_is_type(cur, json_type_array))
			return;
		long long n = static_cast<long long>(json_object_array_length(cur));
		long long k = st.index < 0 ? n + st.index : st.index;
		if (k >= 0 && k < n)
			walk(c, p, i + 1, json_object_array_get_idx(cur, static_cast<size_t>(k)),
			     out, limit);
		return;
	}
	case step_kind::wildcard:
	case step_kind::filter:
		each_child(c, p, i, cur, st, out, limit);
		return;
	}
}

} // namespace

void expr_eval(const expression &e, json_object *doc, result_list &out, size_t limit)
{
	context c{e, doc};
	walk(c, e.top, 0, doc, out, limit);
}
