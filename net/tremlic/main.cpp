// tremlic: shows and sets the attributes of the kernel's switches.
//
//   tremlic list
//   tremlic dev <switch> help|show
//   tremlic dev <switch> [port <n>|vlan <n>] get <attribute>
//   tremlic dev <switch> [port <n>|vlan <n>] set <attribute> [<value>]
//   tremlic dev <switch> load <config>
#include "cli.h"
#include "format.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

int usage()
{
	fprintf(stderr,
	        "Usage: tremlic list\n"
	        "       tremlic dev <switch> help|show\n"
	        "       tremlic dev <switch> [port <n>|vlan <n>] get <attribute>\n"
	        "       tremlic dev <switch> [port <n>|vlan <n>] set <attribute> [<value>]\n"
	        "       tremlic dev <switch> load <config>\n");
	return 1;
}

bool parse_index(const char *s, uint32_t limit, uint32_t *out)
{
	char *end;
	errno = 0;
	unsigned long v = strtoul(s, &end, 10);
	if (!*s || *end || errno || *s == '-' || v >= limit)
		return false;
	*out = v;
	return true;
}

int cmd_list(switch_conn *c)
{
	std::vector<switch_info> list;
	if (switch_list(c, &list) < 0)
		return 1;
	for (const switch_info &s : list)
		printf("Found: %s - %s\n", s.dev_name.c_str(), s.driver.c_str());
	return 0;
}

int cmd_attr(switch_conn *c, const switch_info &info, switch_scope scope, uint32_t index, bool set,
             const char *name, const char *value)
{
	std::vector<switch_attr_desc> list;
	if (switch_list_attrs(c, info.id, scope, &list) < 0) {
		fprintf(stderr, "Failed to read the attributes of %s\n", info.dev_name.c_str());
		return 1;
	}
	const switch_attr_desc *d = find_attr(list, name);
	if (!d) {
		fprintf(stderr, "Unknown attribute \"%s\"\n", name);
		return 1;
	}
	if (!set) {
		switch_value v;
		int r = switch_get(c, info.id, scope, index, *d, &v);
		if (r < 0) {
			fprintf(stderr, "Failed to get attribute \"%s\": %s\n", name, strerror(-r));
			return 1;
		}
		printf("%s\n", value_text(index, v).c_str());
		return 0;
	}
	switch_value v;
	if (!value_parse(d->type, value, &v)) {
		fprintf(stderr, "Invalid value for attribute \"%s\"\n", name);
		return 1;
	}
	int r = switch_set(c, info.id, scope, index, *d, v);
	if (r < 0) {
		fprintf(stderr, "Failed to set attribute \"%s\": %s\n", name, strerror(-r));
		return 1;
	}
	return 0;
}

int cmd_dev(switch_conn *c, int argc, char **argv)
{
	std::vector<switch_info> list;
	const switch_info *info = nullptr;
	if (switch_list(c, &list) == 0)
		for (const switch_info &s : list)
			if (s.dev_name == argv[0])
				info = &s;
	if (!info) {
		fprintf(stderr, "No such switch: %s\n", argv[0]);
		return 1;
	}
	int i = 1;
	switch_scope scope = SCOPE_GLOBAL;
	uint32_t index = 0;
	if (i + 1 < argc && (!strcmp(argv[i], "port") || !strcmp(argv[i], "vlan"))) {
		bool port = !strcmp(argv[i], "port");
		scope = port ? SCOPE_PORT : SCOPE_VLAN;
		if (!parse_index(argv[i + 1], port ? info->ports : info->vlans, &index)) {
			fprintf(stderr, "Invalid %s number \"%s\"\n", argv[i], argv[i + 1]);
			return 1;
		}
		i += 2;
	}
	if (i >= argc)
		return usage();
	const char *cmd = argv[i];
	if (scope == SCOPE_GLOBAL && argc == i + 1 && !strcmp(cmd, "help"))
		return print_help(stdout, c, *info) < 0 ? 1 : 0;
	if (scope == SCOPE_GLOBAL && argc == i + 1 && !strcmp(cmd, "show"))
		return print_show(stdout, c, *info) < 0 ? 1 : 0;
	if (scope == SCOPE_GLOBAL && argc == i + 2 && !strcmp(cmd, "load"))
		return cmd_load(c, *info, argv[i + 1]);
	if (argc == i + 2 && !strcmp(cmd, "get"))
		return cmd_attr(c, *info, scope, index, false, argv[i + 1], nullptr);
	if ((argc == i + 2 || argc == i + 3) && !strcmp(cmd, "set"))
		return cmd_attr(c, *info, scope, index, true, argv[i + 1],
		                argc == i + 3 ? argv[i + 2] : nullptr);
	return usage();
}

} // namespace

const switch_attr_desc *find_attr(const std::vector<switch_attr_desc> &list, const char *name)
{
	for (const switch_attr_desc &d : list)
		if (d.name == name)
			return &d;
	return nullptr;
}

int main(int argc, char **argv)
{
	bool list = argc == 2 && !strcmp(argv[1], "list");
	if (!list && (argc < 4 || strcmp(argv[1], "dev")))
		return usage();
	switch_conn c;
	if (switch_connect(&c) < 0) {
		fprintf(stderr, "Failed to connect to the switch family\n");
		return 1;
	}
	int r = list ? cmd_list(&c) : cmd_dev(&c, argc - 2, argv + 2);
	switch_disconnect(&c);
	return r;
}
