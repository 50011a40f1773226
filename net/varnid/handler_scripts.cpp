// Protocol and wireless handlers are found the same way: every executable
// *.sh of their folder, loaded in name order.
#include "varnid.h"

#include <algorithm>
#include <dirent.h>
#include <unistd.h>

std::vector<std::string> handler_scripts(const std::string &dir)
{
	std::vector<std::string> scripts;
	DIR *d = opendir(dir.c_str());
	if (!d)
		return scripts;
	while (dirent *e = readdir(d)) {
		std::string n = e->d_name;
		if (n.size() > 3 && n.compare(n.size() - 3, 3, ".sh") == 0)
			scripts.push_back(dir + "/" + n);
	}
	closedir(d);
	std::sort(scripts.begin(), scripts.end());
	std::erase_if(scripts, [](const std::string &s) { return access(s.c_str(), X_OK) != 0; });
	return scripts;
}
