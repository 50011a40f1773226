// /etc/inittab: "id:runlevels:action:process" lines. The sysinit entry
// runs once at start; for the rc start script ("rcS S boot") the links
// run here, each one a job of the rc queue.
#include "tevad.h"

#include <libsarn/slog.h>

#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace
{

std::vector<std::string> words(const std::string &s)
{
	std::istringstream in(s);
	std::vector<std::string> w;
	std::string x;
	while (in >> x)
		w.push_back(x);
	return w;
}

} // namespace

void inittab_run(std::function<void()> done)
{
	std::ifstream f("/etc/inittab");
	std::string line;
	std::vector<std::string> sysinit;
	bool have = false;
	while (std::getline(f, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		std::vector<std::string> field;
		size_t start = 0;
		for (int i = 0; i < 3; i++) {
			size_t c = line.find(':', start);
			if (c == std::string::npos)
				break;
			field.push_back(line.substr(start, c - start));
			start = c + 1;
		}
		if (field.size() != 3)
			continue;
		std::string action = field[2], process = line.substr(start);
		if (action == "sysinit" && !have) {
			sysinit = words(process);
			have = !sysinit.empty();
		} else if (action != "sysinit") {
			// console logins need a terminal the sandbox does not give
			slog(LOG_INFO, "inittab: %s entries are not run", action.c_str());
		}
	}
	if (!have) {
		// without an inittab the start links run all the same
		rc_run("S", "boot", 0, 0, std::move(done));
		return;
	}
	const std::string &cmd = sysinit[0];
	if (cmd.substr(cmd.rfind('/') + 1) == "rcS") {
		std::string prefix = sysinit.size() > 1 ? sysinit[1] : "S";
		std::string act = sysinit.size() > 2 ? sysinit[2] : "boot";
		rc_run(prefix.c_str(), act.c_str(), 0, 0, std::move(done));
		return;
	}
	auto j = std::make_unique<job>();
	j->name = "sysinit " + cmd;
	j->opts.argv = sysinit;
	j->opts.env = base_env();
	j->done = [done](int) {
		if (done)
			done();
	};
	queue_add(rc_queue, std::move(j));
}
