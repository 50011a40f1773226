// The kernel's ipset socket option, asked for a version and then for a set
// by name.
#include "ipset_kernel.h"

#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

const int so_ip_set = 83;
const unsigned op_version = 0x100;
const unsigned op_get_byname = 0x6;

struct req_version {
	unsigned op;
	unsigned version;
};

struct req_get_set {
	unsigned op;
	unsigned version;
	union {
		char name[32];
		uint16_t index;
	} set;
};

} // namespace

bool gorm_ipset_exists(const char *name)
{
	int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
	if (fd < 0)
		return false;
	req_version v{op_version, 0};
	socklen_t len = sizeof(v);
	bool found = false;
	if (!getsockopt(fd, SOL_IP, so_ip_set, &v, &len)) {
		req_get_set g{};
		g.op = op_get_byname;
		g.version = v.version;
		snprintf(g.set.name, sizeof(g.set.name), "%s", name);
		len = sizeof(g);
		found = !getsockopt(fd, SOL_IP, so_ip_set, &g, &len) && g.set.index != 0xffff;
	}
	close(fd);
	return found;
}
