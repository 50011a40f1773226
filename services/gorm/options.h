// Option tables: how a section or a bus entry becomes a record, with the
// warnings for unknown options, misplaced lists and refused values.
#pragma once

#include "model.h"

#include <cstring>
#include <string>
#include <vector>

struct dalk_section;

// The interface list that "address or network" values resolve against.
extern blob_attr *gorm_parse_interfaces;
// Whether the state file is being read: only it may carry the "__" options.
extern bool gorm_parse_statefile;

template <typename T> struct gorm_option {
	const char *name;
	bool (*parse)(T &obj, const char *value); // one value or list element
	bool list;
};

// Where a record came from, for its warnings.
struct gorm_origin {
	dalk_section *section = nullptr;
	const char *kind = nullptr; // bus entries: "rule", "redirect", "nat", ...
	std::string name;           // bus entries: the entry's name
};

// "Section <designation> <message>" or "vesk <kind> (<name>) <message>".
void gorm_warn_at(const gorm_origin &o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// "'name'", or "@type[index]" with " (name)" when asked and present.
std::string gorm_section_designation(dalk_section *s, bool with_name);

// A bus-published entry: its options, type and generated name.
struct gorm_bus_entry {
	std::string type;
	std::string name;
	bool has_name = false;
	std::string device;
	bool has_device = false;
	blob_attr *table = nullptr;
};

// The generic part of applying: every option through `lookup`.
struct gorm_option_sink {
	virtual ~gorm_option_sink() = default;
	// -1 unknown, 0 single, 1 list
	virtual int kind(const char *name) const = 0;
	virtual bool parse(const char *name, const char *value) = 0;
};

bool gorm_apply_section_options(dalk_section *s, gorm_option_sink &sink);
bool gorm_apply_entry_options(const gorm_bus_entry &e, const char *kind, gorm_option_sink &sink);

template <typename T> struct gorm_table_sink : gorm_option_sink {
	const gorm_option<T> *table;
	size_t n;
	T &obj;
	gorm_table_sink(const gorm_option<T> *t, size_t count, T &o) : table(t), n(count), obj(o)
	{
	}
	const gorm_option<T> *find(const char *name) const
	{
		for (size_t i = 0; i < n; i++)
			if (!strcmp(table[i].name, name))
				return &table[i];
		return nullptr;
	}
	int kind(const char *name) const override
	{
		const gorm_option<T> *o = find(name);
		if (!o || (!gorm_parse_statefile && !strncmp(name, "__", 2)))
			return -1;
		return o->list ? 1 : 0;
	}
	bool parse(const char *name, const char *value) override
	{
		return find(name)->parse(obj, value);
	}
};

template <typename T, size_t N>
bool gorm_apply_section(dalk_section *s, const gorm_option<T> (&table)[N], T &obj)
{
	gorm_table_sink<T> sink(table, N, obj);
	return gorm_apply_section_options(s, sink);
}

template <typename T, size_t N>
bool gorm_apply_entry(const gorm_bus_entry &e, const char *kind, const gorm_option<T> (&table)[N],
                      T &obj)
{
	gorm_table_sink<T> sink(table, N, obj);
	return gorm_apply_entry_options(e, kind, sink);
}

// Declares an option whose field is parsed by a value parser.
#define GORM_OPT(T, optname, parser, field)                                                        \
	gorm_option<T>                                                                             \
	{                                                                                          \
		optname, [](T &o, const char *v) { return parser(v, o.field); }, false             \
	}
#define GORM_LIST(T, optname, parser, field)                                                       \
	gorm_option<T>                                                                             \
	{                                                                                          \
		optname,                                                                           \
		        [](T &o, const char *v) {                                                  \
			        o.field.emplace_back();                                            \
			        if (parser(v, o.field.back()))                                     \
				        return true;                                               \
			        o.field.pop_back();                                                \
			        return false;                                                      \
		        },                                                                         \
		        true                                                                       \
	}
// Parsers that append themselves (protocols, ICMP types, networks).
#define GORM_APPEND(T, optname, parser, field)                                                     \
	gorm_option<T>                                                                             \
	{                                                                                          \
		optname, [](T &o, const char *v) { return parser(v, o.field); }, true              \
	}
#define GORM_NETWORKS(T, optname, field)                                                           \
	gorm_option<T>                                                                             \
	{                                                                                          \
		optname,                                                                           \
		        [](T &o, const char *v) {                                                  \
			        return gorm_parse_network(v, o.field, gorm_parse_interfaces);      \
		        },                                                                         \
		        true                                                                       \
	}
#define GORM_NETWORK(T, optname, field)                                                            \
	gorm_option<T>                                                                             \
	{                                                                                          \
		optname,                                                                           \
		        [](T &o, const char *v) {                                                  \
			        std::vector<gorm_address> l;                                       \
			        if (!gorm_parse_network(v, l, gorm_parse_interfaces))              \
				        return false;                                              \
			        o.field = l[0];                                                    \
			        return true;                                                       \
		        },                                                                         \
		        false                                                                      \
	}
