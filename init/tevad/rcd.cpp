// The links of /etc/rc.d: start (S) or stop (K) scripts run in name order,
// one job of the rc queue each.
#include "tevad.h"

#include <libsarn/slog.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void rc_run(const char *prefix, const char *action, int term_ms, int kill_ms,
            std::function<void()> done)
{
	std::vector<std::string> links;
	if (DIR *d = opendir("/etc/rc.d")) {
		while (dirent *e = readdir(d)) {
			std::string n = e->d_name;
			if (n.compare(0, strlen(prefix), prefix))
				continue;
			std::string p = "/etc/rc.d/" + n;
			if (access(p.c_str(), X_OK) == 0)
				links.push_back(p);
		}
		closedir(d);
	}
	std::sort(links.begin(), links.end());
	if (links.empty()) {
		if (done)
			done();
		return;
	}
	auto shared_done = std::make_shared<std::function<void()>>(std::move(done));
	for (size_t i = 0; i < links.size(); i++) {
		auto j = std::make_unique<job>();
		j->name = links[i] + " " + action;
		j->opts.argv = {links[i], action};
		j->opts.env = base_env();
		// the scripts' messages belong on the console
		int con = open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
		j->opts.out_fd = j->opts.err_fd = con;
		j->term_ms = term_ms;
		j->kill_ms = kill_ms;
		bool last = i + 1 == links.size();
		j->done = [con, last, shared_done](int) {
			if (con >= 0)
				close(con);
			if (last && *shared_done)
				(*shared_done)();
		};
		queue_add(rc_queue, std::move(j));
	}
}
