// Starting child processes: a session of their own, a chosen environment,
// output to the log or /dev/null, optionally another user and limits.
#include "tevad.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct limit_name {
	const char *name;
	int resource;
};

const limit_name limit_names[] = {
	{"as", RLIMIT_AS},	   {"core", RLIMIT_CORE},	{"cpu", RLIMIT_CPU},
	{"data", RLIMIT_DATA},	   {"fsize", RLIMIT_FSIZE},	{"memlock", RLIMIT_MEMLOCK},
	{"nofile", RLIMIT_NOFILE}, {"nproc", RLIMIT_NPROC},	{"rss", RLIMIT_RSS},
	{"stack", RLIMIT_STACK},   {"msgqueue", RLIMIT_MSGQUEUE}, {"nice", RLIMIT_NICE},
	{"rtprio", RLIMIT_RTPRIO}, {"sigpending", RLIMIT_SIGPENDING},
};

bool parse_limit_value(const char *s, rlim_t &v)
{
	if (!strcmp(s, "unlimited")) {
		v = RLIM_INFINITY;
		return true;
	}
	char *end;
	errno = 0;
	unsigned long long n = strtoull(s, &end, 10);
	if (errno || end == s || *end)
		return false;
	v = (rlim_t)n;
	return true;
}

// "soft" or "soft hard"
void apply_limit(const std::string &name, const std::string &value)
{
	for (const auto &l : limit_names) {
		if (name != l.name)
			continue;
		std::string soft = value, hard = value;
		size_t sp = value.find(' ');
		if (sp != std::string::npos) {
			soft = value.substr(0, sp);
			hard = value.substr(sp + 1);
		}
		rlimit r;
		if (parse_limit_value(soft.c_str(), r.rlim_cur) && parse_limit_value(hard.c_str(), r.rlim_max))
			setrlimit(l.resource, &r);
		return;
	}
}

void child_fail(const char *what, const char *arg)
{
	dprintf(2, "tevad: %s %s: %s\n", what, arg, strerror(errno));
	_exit(127);
}

} // namespace

std::vector<std::string> base_env()
{
	return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
}

bool env_entry_ok(const std::string &e)
{
	size_t eq = e.find('=');
	if (eq == 0 || eq == std::string::npos)
		return false;
	for (size_t i = 0; i < eq; i++) {
		char c = e[i];
		if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
		      (i > 0 && c >= '0' && c <= '9')))
			return false;
	}
	// names that change what the shell or the loader runs
	std::string name = e.substr(0, eq);
	static const char *const unsafe[] = {"PATH", "IFS", "ENV", "BASH_ENV", "CDPATH", "PS4", "SHELLOPTS"};
	for (const char *u : unsafe)
		if (name == u)
			return false;
	return name.compare(0, 3, "LD_") != 0;
}

pid_t spawn(const spawn_opts &o)
{
	if (o.argv.empty())
		return -1;
	// everything the child needs, prepared before fork
	std::vector<char *> argv, envp;
	for (auto &a : o.argv)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	for (auto &e : o.env)
		envp.push_back(const_cast<char *>(e.c_str()));
	envp.push_back(nullptr);
	uid_t uid = 0;
	gid_t gid = 0;
	bool set_uid = false, set_gid = false;
	if (!o.user.empty()) {
		passwd *pw = getpwnam(o.user.c_str());
		if (!pw)
			return -1;
		uid = pw->pw_uid;
		gid = pw->pw_gid;
		set_uid = set_gid = true;
	}
	if (!o.group.empty()) {
		group *gr = getgrnam(o.group.c_str());
		if (!gr)
			return -1;
		gid = gr->gr_gid;
		set_gid = true;
	}

	pid_t pid = fork();
	if (pid != 0)
		return pid;

	// the child
	sigset_t all;
	sigemptyset(&all);
	sigprocmask(SIG_SETMASK, &all, nullptr);
	for (int s = 1; s < NSIG; s++)
		signal(s, SIG_DFL);
	setsid();
	int null = open("/dev/null", O_RDWR);
	dup2(null, 0);
	dup2(o.out_fd >= 0 ? o.out_fd : null, 1);
	dup2(o.err_fd >= 0 ? o.err_fd : null, 2);
	if (null > 2)
		close(null);
	if (o.out_fd > 2)
		close(o.out_fd);
	if (o.err_fd > 2 && o.err_fd != o.out_fd)
		close(o.err_fd);
	for (auto &[k, v] : o.limits)
		apply_limit(k, v);
	if (o.nice)
		(void)!nice(o.nice);
	if (set_gid) {
		if (setgroups(0, nullptr) < 0 && errno != EPERM)
			child_fail("setgroups", "");
		if (set_uid && initgroups(o.user.c_str(), gid) < 0 && errno != EPERM)
			child_fail("initgroups", o.user.c_str());
		if (setgid(gid) < 0)
			child_fail("setgid", o.group.empty() ? o.user.c_str() : o.group.c_str());
	}
	if (set_uid && setuid(uid) < 0)
		child_fail("setuid", o.user.c_str());
	execve(argv[0], argv.data(), envp.data());
	// a bare name is looked up on the child's PATH
	if (!strchr(argv[0], '/'))
		execvpe(argv[0], argv.data(), envp.data());
	child_fail("exec", argv[0]);
	return -1;
}
