// show and changes output: one "package.section[.option]=value" line per
// entry, values single-quoted so that the lines can be read back safely.
#include "cli.h"

#include <string>

namespace
{

std::string quoted(const char *v)
{
	std::string out = "'";
	for (const char *q = v; *q; q++) {
		if (*q == '\'')
			out += "'\\''";
		else
			out += *q;
	}
	out += "'";
	return out;
}

} // namespace

void print_option(dalk_package *p, dalk_section *s, dalk_option *o)
{
	std::string line = std::string(p->e.name) + "." + s->e.name + "." + o->e.name + "=";
	if (o->type == DALK_TYPE_STRING) {
		line += quoted(o->v.string);
	} else {
		bool first = true;
		dalk_foreach_item(o, e)
		{
			if (!first)
				line += ' ';
			line += quoted(e->name);
			first = false;
		}
	}
	line += '\n';
	fputs(line.c_str(), stdout);
}

void print_section(cli &c, dalk_package *p, dalk_section *s)
{
	printf("%s.%s=%s\n", p->e.name, s->e.name, s->type);
	dalk_foreach_option(s, o) print_option(p, s, o);
}

void print_changes(dalk_package *p)
{
	dalk_foreach_element(&p->saved_delta, e)
	{
		dalk_delta *d = dalk_to_delta(e);
		std::string path = std::string(p->e.name) + "." + d->section;
		if (d->e.name)
			path += std::string(".") + d->e.name;
		std::string line;
		switch (d->cmd) {
		case DALK_CMD_ADD:
		case DALK_CMD_SECTION:
			line = path + "=" + quoted(d->value);
			break;
		case DALK_CMD_CHANGE:
			line = *d->value ? path + "=" + quoted(d->value) : "-" + path;
			break;
		case DALK_CMD_LIST_ADD:
			line = path + "+=" + quoted(d->value);
			break;
		case DALK_CMD_LIST_DEL:
			line = path + "-=" + quoted(d->value);
			break;
		case DALK_CMD_REMOVE:
			line = "-" + path;
			break;
		case DALK_CMD_RENAME:
			line = "@" + path + "=" + quoted(d->value);
			break;
		case DALK_CMD_REORDER:
			line = "^" + path + "=" + quoted(d->value);
			break;
		}
		line += '\n';
		fputs(line.c_str(), stdout);
	}
}
