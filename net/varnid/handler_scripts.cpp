// Protocol and wireless handlers are found and asked the same way: every
// executable *.sh of their folder, loaded in name order, describes itself
// when run as `<script> '' dump`.
#include "varnid.h"

#include <libsarn/blobval_json.h>
#include <libsarn/slog.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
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

namespace
{

// What the script prints (at most 1 MiB), waiting for it to end.
std::string dump(const std::string &script)
{
	int pfd[2];
	if (pipe2(pfd, O_CLOEXEC) < 0)
		return "";
	char *argv[] = {const_cast<char *>(script.c_str()), const_cast<char *>(""),
	                const_cast<char *>("dump"), nullptr};
	runqueue_command cmd = RUNQUEUE_COMMAND_INIT;
	cmd.argv = argv;
	cmd.out_fd = pfd[1];
	cmd.err_fd = 2; // the handler's complaints go where the daemon's do
	pid_t pid = runqueue_spawn(&cmd);
	close(pfd[1]);
	std::string out;
	if (pid > 0) {
		char buf[4096];
		ssize_t n;
		while ((n = read(pfd[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
			if (n > 0 && out.size() < (1u << 20))
				out.append(buf, size_t(n));
		int status;
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
			;
	}
	close(pfd[0]);
	return out;
}

} // namespace

bool handler_describe(const std::string &script, const char *kind, blob_buf *b)
{
	std::string out = dump(script);
	size_t start = out.find('{');
	if (start == std::string::npos) {
		SLOG_WARN("%s handler %s gave no description", kind, script.c_str());
		return false;
	}
	if (blobval_add_json_from_string(b, out.c_str() + start) < 0) {
		SLOG_WARN("%s handler %s gave an invalid description", kind, script.c_str());
		return false;
	}
	return true;
}
