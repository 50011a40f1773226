// /sbin/init: mounts what the kernel (or the sandbox) has not mounted,
// makes /var a link to /tmp, and hands process 1 to the service manager.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct early_mount {
	const char *target, *type, *options;
	unsigned long flags;
};

const early_mount mounts[] = {
        {"/proc", "proc", nullptr, MS_NOSUID | MS_NODEV | MS_NOEXEC},
        {"/sys", "sysfs", nullptr, MS_NOSUID | MS_NODEV | MS_NOEXEC},
        {"/dev", "devtmpfs", "mode=0755,size=512K", MS_NOSUID},
        {"/tmp", "tmpfs", "mode=1777", MS_NOSUID | MS_NODEV},
};

// whether a file system is mounted on `path` itself
bool mounted(const char *path)
{
	struct stat st, parent;
	std::string up = std::string(path) + "/..";
	if (stat(path, &st) < 0 || stat(up.c_str(), &parent) < 0)
		return false;
	return st.st_dev != parent.st_dev;
}

} // namespace

int main()
{
	for (const auto &m : mounts) {
		mkdir(m.target, 0755);
		if (!mounted(m.target) && mount(m.type, m.target, m.type, m.flags, m.options) < 0)
			fprintf(stderr, "init: mounting %s: %s\n", m.target, strerror(errno));
	}
	struct stat st;
	if (lstat("/var", &st) < 0)
		(void)!symlink("tmp", "/var");
	mkdir("/tmp/run", 0755);
	mkdir("/tmp/lock", 0755);
	mkdir("/tmp/state", 0755);
	char *const argv[] = {const_cast<char *>("/sbin/tevad"), nullptr};
	execv(argv[0], argv);
	fprintf(stderr, "init: cannot run %s: %s\n", argv[0], strerror(errno));
	return 1;
}
