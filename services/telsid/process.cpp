// Start-up, signals and logging of the daemon.
#include "telsid.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

static struct sloop_signal sighup;

void telsid_set_loglevel(int level)
{
	config.log_level = level & 7;
	setlogmask(LOG_UPTO(config.log_level));
}

static void handle_sighup(struct sloop_signal *)
{
	// Any number of SIGHUPs since the last run give one reload.
	telsid_reload();
}

int telsid_run(void)
{
	if (getuid() != 0) {
		syslog(LOG_ERR, "Must be run as root!");
		return 2;
	}
	telsid_ioctl_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (telsid_ioctl_sock < 0)
		return 4;
	telsid_urandom_fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
	if (telsid_urandom_fd < 0)
		return 4;
	signal(SIGUSR1, SIG_IGN);
	config_init();
	if (netlink_init())
		return 4;
	int sock = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (sock < 0)
		return 4;
	close(sock);
	if (router_init() || dhcpv6_init() || ndp_init())
		return 4;
	sighup.signo = SIGHUP;
	sighup.cb = handle_sighup;
	sloop_signal_add(&sighup);
	while (vesk_init())
		sleep(1);
	telsid_reload();
	sloop_run();
	return 0;
}
