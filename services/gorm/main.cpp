// gorm: turns the firewall configuration into netfilter tables.
#include "commands.h"
#include "ipt.h"
#include "state.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	int family = GORM_FAMILY_V4;
	int c;
	while ((c = getopt(argc, argv, "46dqh")) != -1) {
		switch (c) {
		case '4':
			family = GORM_FAMILY_V4;
			break;
		case '6':
			family = GORM_FAMILY_V6;
			break;
		case 'd':
			gorm_ipt_debug = true;
			break;
		case 'q': {
			int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
			if (fd >= 0) {
				dup2(fd, STDERR_FILENO);
				close(fd);
			}
			break;
		}
		default:
			gorm_usage();
			return 1;
		}
	}
	gorm_run r;
	gorm_bus_fetch(r.bus);
	r.config = gorm_load_config(r.bus, false);
	if (optind >= argc) {
		gorm_usage();
		return 1;
	}
	const char *cmd = argv[optind];
	const char *arg = optind + 1 < argc ? argv[optind + 1] : nullptr;
	const char *arg2 = optind + 2 < argc ? argv[optind + 2] : nullptr;
	if (!strcmp(cmd, "print"))
		return gorm_cmd_print(r, family);
	if (!strcmp(cmd, "start"))
		return gorm_cmd_start(r);
	if (!strcmp(cmd, "stop"))
		return gorm_cmd_stop(r);
	if (!strcmp(cmd, "flush"))
		return gorm_cmd_flush(r);
	if (!strcmp(cmd, "restart"))
		return gorm_cmd_restart(r);
	if (!strcmp(cmd, "reload"))
		return gorm_cmd_reload(r);
	if (!strcmp(cmd, "gc"))
		return gorm_cmd_gc(r);
	if (!strcmp(cmd, "network") && arg)
		return gorm_cmd_network(r, arg);
	if (!strcmp(cmd, "device") && arg)
		return gorm_cmd_device(r, arg);
	if (!strcmp(cmd, "zone") && arg)
		return gorm_cmd_zone(r, arg, arg2);
	gorm_usage();
	return 1;
}
