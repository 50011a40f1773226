// Starting child processes: a session of their own, a chosen environment,
// output to the log or /dev/null, optionally another user and limits.
#include "tevad.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

struct limit_name {
	const char *name;
	int resource;
};

const limit_name limit_names[] = {
        {"as", RLIMIT_AS},
        {"core", RLIMIT_CORE},
        {"cpu", RLIMIT_CPU},
        {"data", RLIMIT_DATA},
        {"fsize", RLIMIT_FSIZE},
        {"memlock", RLIMIT_MEMLOCK},
        {"nofile", RLIMIT_NOFILE},
        {"nproc", RLIMIT_NPROC},
        {"rss", RLIMIT_RSS},
        {"stack", RLIMIT_STACK},
        {"msgqueue", RLIMIT_MSGQUEUE},
        {"nice", RLIMIT_NICE},
        {"rtprio", RLIMIT_RTPRIO},
        {"sigpending", RLIMIT_SIGPENDING},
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
		if (parse_limit_value(soft.c_str(), r.rlim_cur) &&
		    parse_limit_value(hard.c_str(), r.rlim_max))
			setrlimit(l.resource, &r);
		return;
	}
}

// What the child does before exec, resolved before the fork.
struct child_setup {
	const spawn_opts *o;
	uid_t uid = 0;
	gid_t gid = 0;
	bool set_uid = false, set_gid = false;
};

int child_fail(const char *what, const char *arg)
{
	dprintf(2, "tevad: %s %s: %s\n", what, arg, strerror(errno));
	return -1;
}

int setup_child(void *priv)
{
	auto *c = static_cast<child_setup *>(priv);
	const spawn_opts &o = *c->o;
	for (auto &[k, v] : o.limits)
		apply_limit(k, v);
	if (o.nice)
		(void)!nice(o.nice);
	if (c->set_gid) {
		if (setgroups(0, nullptr) < 0 && errno != EPERM)
			return child_fail("setgroups", "");
		if (c->set_uid && initgroups(o.user.c_str(), c->gid) < 0 && errno != EPERM)
			return child_fail("initgroups", o.user.c_str());
		if (setgid(c->gid) < 0)
			return child_fail("setgid",
			                  o.group.empty() ? o.user.c_str() : o.group.c_str());
	}
	if (c->set_uid && setuid(c->uid) < 0)
		return child_fail("setuid", o.user.c_str());
	return 0;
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
	static const char *const unsafe[] = {"PATH",   "IFS", "ENV",      "BASH_ENV",
	                                     "CDPATH", "PS4", "SHELLOPTS"};
	for (const char *u : unsafe)
		if (name == u)
			return false;
	return name.compare(0, 3, "LD_") != 0;
}

int spawn_with(const spawn_opts &o, const std::function<int(const runqueue_command &)> &start)
{
	if (o.argv.empty())
		return -1;
	child_setup setup{&o};
	if (!o.user.empty()) {
		passwd *pw = getpwnam(o.user.c_str());
		if (!pw)
			return -1;
		setup.uid = pw->pw_uid;
		setup.gid = pw->pw_gid;
		setup.set_uid = setup.set_gid = true;
	}
	if (!o.group.empty()) {
		group *gr = getgrnam(o.group.c_str());
		if (!gr)
			return -1;
		setup.gid = gr->gr_gid;
		setup.set_gid = true;
	}
	std::vector<char *> argv, envp;
	for (auto &a : o.argv)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	for (auto &e : o.env)
		envp.push_back(const_cast<char *>(e.c_str()));
	envp.push_back(nullptr);
	runqueue_command c = RUNQUEUE_COMMAND_INIT;
	c.argv = argv.data();
	c.envp = envp.data();
	c.out_fd = o.out_fd;
	c.err_fd = o.err_fd;
	c.child_setup = setup_child;
	c.priv = &setup;
	return start(c);
}

pid_t spawn(const spawn_opts &o)
{
	return spawn_with(o, [](const runqueue_command &c) { return runqueue_spawn(&c); });
}
