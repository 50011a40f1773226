#include "options.h"

#include "iface_list.h"
#include "output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <libdalk/dalk.h>

blob_attr *gorm_parse_interfaces;
bool gorm_parse_statefile;

std::string gorm_section_designation(dalk_section *s, bool with_name)
{
	if (!s->anonymous)
		return "'" + std::string(s->e.name) + "'";
	int index = 0;
	dalk_foreach_section(s->package, other)
	{
		if (other == s)
			break;
		if (!strcmp(other->type, s->type))
			index++;
	}
	std::string d = "@" + std::string(s->type) + "[" + std::to_string(index) + "]";
	if (with_name) {
		const char *name = dalk_lookup_option_string(s->package->ctx, s, "name");
		if (name)
			d += " (" + std::string(name) + ")";
	}
	return d;
}

void gorm_warn_at(const gorm_origin &o, const char *fmt, ...)
{
	char msg[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	if (o.section)
		gorm_warn("Section %s %s", gorm_section_designation(o.section, true).c_str(), msg);
	else
		gorm_warn("vesk %s (%s) %s", o.kind, o.name.empty() ? "?" : o.name.c_str(), msg);
}

namespace
{

std::vector<std::string> split_words(const char *s)
{
	std::vector<std::string> words;
	std::string text(s);
	size_t pos = 0;
	while ((pos = text.find_first_not_of(" \t", pos)) != std::string::npos) {
		size_t end = text.find_first_of(" \t", pos);
		words.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
		pos = end;
	}
	return words;
}

void option_warning(dalk_section *s, const char *option, const char *msg, const char *value)
{
	std::string d = gorm_section_designation(s, false);
	if (value)
		gorm_warn("Option %s.%s %s '%s'", d.c_str(), option, msg, value);
	else
		gorm_warn("Option %s.%s %s", d.c_str(), option, msg);
}

bool parse_value(dalk_section *s, gorm_option_sink &sink, const char *option, const char *value)
{
	if (sink.parse(option, value))
		return true;
	option_warning(s, option, "has invalid value", value);
	return false;
}

// A blobval scalar as option text: strings, 32-bit integers, booleans.
bool entry_text(blob_attr *a, std::string &out)
{
	switch (blobval_type(a)) {
	case BLOBVAL_TYPE_STRING:
		out = blobval_get_string(a);
		return true;
	case BLOBVAL_TYPE_INT32:
		out = std::to_string(int32_t(blobval_get_u32(a)));
		return true;
	case BLOBVAL_TYPE_INT8:
		out = blobval_get_u8(a) ? "1" : "0";
		return true;
	default:
		return false;
	}
}

bool entry_value(const char *kind, gorm_option_sink &sink, const char *option, const char *value)
{
	if (sink.parse(option, value))
		return true;
	fprintf(stderr, "%s: '%s' has invalid value '%s'\n", kind, option, value);
	return false;
}

bool apply_entry_option(const char *kind, gorm_option_sink &sink, const char *option, blob_attr *a,
                        const std::string *override)
{
	int k = sink.kind(option);
	if (k < 0) {
		fprintf(stderr, "%s: '%s' is unknown\n", kind, option);
		return true;
	}
	if (override)
		return k == 1 ? [&] {
			bool ok = true;
			for (const std::string &w : split_words(override->c_str()))
				ok = entry_value(kind, sink, option, w.c_str()) && ok;
			return ok;
		}()
		              : entry_value(kind, sink, option, override->c_str());
	if (blobval_type(a) == BLOBVAL_TYPE_ARRAY) {
		if (k != 1) {
			fprintf(stderr, "%s: '%s' must not be a list\n", kind, option);
			return false;
		}
		bool ok = true;
		blob_attr *pos;
		size_t rem;
		blobval_for_each_attr(pos, a, rem)
		{
			std::string text;
			if (!entry_text(pos, text)) {
				fprintf(stderr, "%s: '%s' has invalid value '%s'\n", kind, option,
				        "");
				ok = false;
				continue;
			}
			ok = entry_value(kind, sink, option, text.c_str()) && ok;
		}
		return ok;
	}
	std::string text;
	if (!entry_text(a, text)) {
		fprintf(stderr, "%s: '%s' has invalid value '%s'\n", kind, option, "");
		return false;
	}
	if (k == 1) {
		bool ok = true;
		for (const std::string &w : split_words(text.c_str()))
			ok = entry_value(kind, sink, option, w.c_str()) && ok;
		return ok;
	}
	return entry_value(kind, sink, option, text.c_str());
}

} // namespace

bool gorm_apply_section_options(dalk_section *s, gorm_option_sink &sink)
{
	bool ok = true;
	dalk_foreach_option(s, o)
	{
		const char *option = o->e.name;
		int k = sink.kind(option);
		if (k < 0) {
			option_warning(s, option, "is unknown", nullptr);
			continue;
		}
		if (o->type == DALK_TYPE_LIST) {
			if (k != 1) {
				option_warning(s, option, "must not be a list", nullptr);
				ok = false;
				continue;
			}
			dalk_foreach_item(o, item) ok =
			        parse_value(s, sink, option, item->name) && ok;
			continue;
		}
		if (k == 0) {
			ok = parse_value(s, sink, option, o->v.string) && ok;
			continue;
		}
		// A single value for a list: its words, "!" joined to the next one.
		std::vector<std::string> words = split_words(o->v.string);
		for (size_t i = 0; i < words.size(); i++) {
			std::string w = words[i];
			if (w == "!" && i + 1 < words.size())
				w += words[++i];
			ok = parse_value(s, sink, option, w.c_str()) && ok;
		}
	}
	return ok;
}

bool gorm_apply_entry_options(const gorm_bus_entry &e, const char *kind, gorm_option_sink &sink)
{
	bool ok = true, saw_name = false, saw_device = false;
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, e.table, rem)
	{
		const char *option = blobval_name(pos);
		if (!strcmp(option, "type"))
			continue;
		const std::string *override = nullptr;
		if (!strcmp(option, "name") && e.has_name) {
			override = &e.name;
			saw_name = true;
		} else if (!strcmp(option, "device") && e.has_device) {
			override = &e.device;
			saw_device = true;
		}
		ok = apply_entry_option(kind, sink, option, pos, override) && ok;
	}
	if (e.has_name && !saw_name)
		ok = apply_entry_option(kind, sink, "name", nullptr, &e.name) && ok;
	if (e.has_device && !saw_device && sink.kind("device") >= 0)
		ok = apply_entry_option(kind, sink, "device", nullptr, &e.device) && ok;
	return ok;
}
