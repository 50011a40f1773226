// Backend selection, the shared ioctl socket and the interface helpers.
#include "internal.h"

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int ioctl_socket = -1;

const struct polvex_ops *const backends[] = {&nl80211_ops, &wext_ops};

bool if_request(const char *ifname, ifreq *ifr, unsigned long get)
{
	memset(ifr, 0, sizeof(*ifr));
	strncpy(ifr->ifr_name, ifname, IFNAMSIZ - 1);
	return polvex_ioctl(int(get), ifr) == 0;
}

} // namespace

extern "C" {

POLVEX_API const struct polvex_ops *polvex_backend(const char *ifname)
{
	for (const struct polvex_ops *ops : backends)
		if (ops->probe(ifname) == 1)
			return ops;
	return nullptr;
}

POLVEX_API const struct polvex_ops *polvex_backend_by_name(const char *name)
{
	if (!name)
		return nullptr;
	for (const struct polvex_ops *ops : backends)
		if (!strcmp(ops->name, name))
			return ops;
	return nullptr;
}

POLVEX_API const char *polvex_type(const char *ifname)
{
	const struct polvex_ops *ops = polvex_backend(ifname);
	return ops ? ops->name : nullptr;
}

POLVEX_API void polvex_close(void)
{
	if (ioctl_socket > -1)
		close(ioctl_socket);
	ioctl_socket = -1;
}

POLVEX_API void polvex_finish(void)
{
	nl80211_ops.close();
	wext_ops.close();
	polvex_close();
}

POLVEX_API int polvex_ioctl(int cmd, void *request)
{
	if (ioctl_socket == -1) {
		ioctl_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		if (ioctl_socket < 0) {
			ioctl_socket = -1;
			return -1;
		}
	}
	return ioctl(ioctl_socket, (unsigned long)cmd, request);
}

POLVEX_API int polvex_dbm2mw(int dbm)
{
	double res = 1.0;
	int ip = dbm / 10;
	int fp = dbm % 10;
	for (int k = 0; k < ip; k++)
		res *= 10;
	for (int k = 0; k < fp; k++)
		res *= 1.25892541179;
	return int(res);
}

POLVEX_API int polvex_mw2dbm(int mw)
{
	double f = double(mw);
	int res = 0;
	while (f > 10.0) {
		res += 10;
		f /= 10.0;
	}
	while (f > 1.000001) {
		res += 1;
		f /= 1.25892541179;
	}
	return res;
}

POLVEX_API int polvex_ifup(const char *ifname)
{
	ifreq ifr;
	if (!if_request(ifname, &ifr, SIOCGIFFLAGS))
		return 0;
	ifr.ifr_flags |= (IFF_UP | IFF_RUNNING);
	return polvex_ioctl(SIOCSIFFLAGS, &ifr) == 0;
}

POLVEX_API int polvex_ifdown(const char *ifname)
{
	ifreq ifr;
	if (!if_request(ifname, &ifr, SIOCGIFFLAGS))
		return 0;
	ifr.ifr_flags &= ~(IFF_UP | IFF_RUNNING);
	return polvex_ioctl(SIOCSIFFLAGS, &ifr) == 0;
}

POLVEX_API int polvex_ifmac(const char *ifname)
{
	ifreq ifr;
	if (!if_request(ifname, &ifr, SIOCGIFHWADDR))
		return 0;
	unsigned char *a = reinterpret_cast<unsigned char *>(ifr.ifr_hwaddr.sa_data);
	a[0] |= 0x02;
	a[1] = uint8_t(a[1] + 1);
	a[2] = uint8_t(a[2] + 1);
	return polvex_ioctl(SIOCSIFHWADDR, &ifr) == 0;
}
}
