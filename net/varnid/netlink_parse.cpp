// Parsing of the link messages the kernel multicasts to the link monitor.
// The buffer comes from the kernel but is walked defensively all the same:
// every length is checked against what remains.
#include "varnid.h"

#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

int netlink_parse_links(const void *buf, size_t len,
                        const std::function<void(const link_event &)> &cb)
{
	const char *p = static_cast<const char *>(buf);
	int count = 0;
	while (len >= sizeof(nlmsghdr)) {
		nlmsghdr h;
		memcpy(&h, p, sizeof(h));
		if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > len)
			return -1;
		size_t step = NLMSG_ALIGN(h.nlmsg_len);
		if ((h.nlmsg_type == RTM_NEWLINK || h.nlmsg_type == RTM_DELLINK) &&
		    h.nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
			ifinfomsg ifi;
			memcpy(&ifi, p + NLMSG_HDRLEN, sizeof(ifi));
			link_event ev;
			ev.del = h.nlmsg_type == RTM_DELLINK;
			ev.index = ifi.ifi_index;
			ev.flags = ifi.ifi_flags;
			size_t off = NLMSG_LENGTH(sizeof(ifinfomsg));
			off = NLMSG_ALIGN(off);
			while (off + sizeof(rtattr) <= h.nlmsg_len) {
				rtattr a;
				memcpy(&a, p + off, sizeof(a));
				if (a.rta_len < sizeof(rtattr) || off + a.rta_len > h.nlmsg_len)
					break;
				if (a.rta_type == IFLA_IFNAME) {
					size_t n = a.rta_len - sizeof(rtattr);
					const char *s = p + off + RTA_LENGTH(0);
					size_t l = strnlen(s, n);
					if (l > 0 && l < IFNAMSIZ)
						ev.ifname.assign(s, l);
				}
				off += RTA_ALIGN(a.rta_len);
			}
			if (!ev.ifname.empty()) {
				cb(ev);
				count++;
			}
		}
		if (step >= len)
			break;
		p += step;
		len -= step;
	}
	return count;
}
