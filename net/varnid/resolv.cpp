// The resolver file of the DNS forwarder: the servers and search domains of
// every interface that is up, ordered by dns_metric, written atomically.
#include "interface.h"

#include <libsarn/slog.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void make_dirs(const std::string &path)
{
	for (size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; pos++)
		mkdir(path.substr(0, pos).c_str(), 0755);
}

} // namespace

void resolv_write()
{
	std::vector<interface *> ifs;
	for (interface *i : interface_list())
		if (i->state == IFS_UP && (!i->applied.dns.empty() || !i->applied.search.empty()))
			ifs.push_back(i);
	std::stable_sort(ifs.begin(), ifs.end(),
	                 [](interface *a, interface *b) { return a->dns_metric < b->dns_metric; });
	std::string text;
	for (interface *i : ifs) {
		text += "# Interface " + i->name + "\n";
		for (auto &d : i->applied.dns)
			text += "nameserver " + d + "\n";
		if (!i->applied.search.empty()) {
			text += "search";
			for (auto &s : i->applied.search)
				text += " " + s;
			text += "\n";
		}
	}
	const std::string &path = paths.resolv_file;
	make_dirs(path);
	std::string tmp = path + ".tmp";
	FILE *f = fopen(tmp.c_str(), "w");
	if (!f) {
		SLOG_WARN("Failed to write %s: %s", tmp.c_str(), strerror(errno));
		return;
	}
	bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
	ok = fclose(f) == 0 && ok;
	if (!ok || rename(tmp.c_str(), path.c_str()) < 0) {
		SLOG_WARN("Failed to write %s", path.c_str());
		unlink(tmp.c_str());
	}
}
