// Preloaded into a process of the device: requests on generic netlink
// sockets that belong to the stand-in's family are answered here,
// everything else goes to the kernel unchanged. Multicast groups of the
// family are joined here too, and its events queued for their members.
#include "responder.h"

#include <linux/netlink.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{

using sendmsg_fn = ssize_t (*)(int, const msghdr *, int);
using recvmsg_fn = ssize_t (*)(int, msghdr *, int);
using close_fn = int (*)(int);
using setsockopt_fn = int (*)(int, int, int, const void *, socklen_t);

template <typename F> F next(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Answers waiting to be read, per socket. Plain storage: no constructor
// runs at load time.
struct pending {
	int fd;
	std::deque<sim_datagram> *queue;  // answers to this socket's requests
	std::deque<sim_datagram> *events; // multicast events of its groups
	uint32_t groups;                  // bit per multicast group of the family joined
};
constexpr int max_sockets = 16;
pending sockets[max_sockets];
int n_sockets;

std::deque<sim_datagram> *queue_of(int fd, bool create)
{
	for (int i = 0; i < n_sockets; i++)
		if (sockets[i].fd == fd)
			return sockets[i].queue;
	if (!create || n_sockets == max_sockets)
		return nullptr;
	sockets[n_sockets] = {fd, new std::deque<sim_datagram>, new std::deque<sim_datagram>, 0};
	return sockets[n_sockets++].queue;
}

void forget(int fd)
{
	for (int i = 0; i < n_sockets; i++)
		if (sockets[i].fd == fd) {
			delete sockets[i].queue;
			delete sockets[i].events;
			sockets[i] = sockets[--n_sockets];
			return;
		}
}

// Events nobody has joined the group of yet. The kernel sends them later
// than these answers come, so a process that joins after its request still
// sees them.
std::deque<sim_event> *deferred;

void deliver(sim_event &e)
{
	int bit = sim_group_bit(e.group);
	if (bit < 0)
		return;
	bool sent = false;
	for (int i = 0; i < n_sockets; i++)
		if (sockets[i].groups & (1u << bit)) {
			sockets[i].events->push_back(e.msg);
			sent = true;
		}
	if (!sent) {
		if (!deferred)
			deferred = new std::deque<sim_event>;
		deferred->push_back(std::move(e));
	}
}

void deliver_deferred(int slot, uint32_t group)
{
	if (!deferred)
		return;
	for (auto it = deferred->begin(); it != deferred->end();)
		if (it->group == group) {
			sockets[slot].events->push_back(std::move(it->msg));
			it = deferred->erase(it);
		} else {
			++it;
		}
}

bool is_generic_netlink(int fd)
{
	int domain = 0, proto = 0;
	socklen_t l = sizeof(domain);
	if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &l) < 0 || domain != AF_NETLINK)
		return false;
	l = sizeof(proto);
	return getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &proto, &l) == 0 && proto == NETLINK_GENERIC;
}

uint32_t port_id(int fd)
{
	sockaddr_nl nl{};
	socklen_t l = sizeof(nl);
	if (getsockname(fd, reinterpret_cast<sockaddr *>(&nl), &l) < 0)
		return 0;
	return nl.nl_pid;
}

} // namespace

extern "C" __attribute__((visibility("default"))) ssize_t sendmsg(int fd, const msghdr *msg,
                                                                  int flags)
{
	static sendmsg_fn real = next<sendmsg_fn>("sendmsg");
	if (!msg || !is_generic_netlink(fd))
		return real(fd, msg, flags);
	sim_datagram buf;
	for (size_t i = 0; i < msg->msg_iovlen; i++) {
		const uint8_t *b = static_cast<const uint8_t *>(msg->msg_iov[i].iov_base);
		buf.insert(buf.end(), b, b + msg->msg_iov[i].iov_len);
	}
	// netlink messages sit 4-byte aligned; a copy makes sure of it
	std::vector<uint32_t> aligned((buf.size() + 3) / 4);
	memcpy(aligned.data(), buf.data(), buf.size());
	const nlmsghdr *nlh = reinterpret_cast<const nlmsghdr *>(aligned.data());
	if (!sim_wants(nlh, buf.size()))
		return real(fd, msg, flags);
	std::deque<sim_datagram> *q = queue_of(fd, true);
	if (!q) {
		errno = ENOBUFS;
		return -1;
	}
	std::vector<sim_datagram> answers;
	size_t left = buf.size();
	for (; NLMSG_OK(nlh, left); nlh = NLMSG_NEXT(nlh, left))
		if (sim_wants(nlh, left))
			sim_answer(nlh, port_id(fd), &answers);
	for (sim_datagram &d : answers)
		q->push_back(std::move(d));
	for (sim_event &e : sim_take_events())
		deliver(e);
	return buf.size();
}

extern "C" __attribute__((visibility("default"))) ssize_t recvmsg(int fd, msghdr *msg, int flags)
{
	static recvmsg_fn real = next<recvmsg_fn>("recvmsg");
	std::deque<sim_datagram> *q = queue_of(fd, false);
	if (q && q->empty() && msg) {
		// an event waits behind whatever the kernel has for the socket
		pending *p = nullptr;
		for (int i = 0; i < n_sockets; i++)
			if (sockets[i].fd == fd)
				p = &sockets[i];
		pollfd pf = {fd, POLLIN, 0};
		if (p && !p->events->empty() && poll(&pf, 1, 0) == 0)
			q = p->events;
	}
	if (!q || q->empty() || !msg)
		return real(fd, msg, flags);
	const sim_datagram &d = q->front();
	size_t done = 0;
	for (size_t i = 0; i < msg->msg_iovlen && done < d.size(); i++) {
		size_t n = std::min(msg->msg_iov[i].iov_len, d.size() - done);
		memcpy(msg->msg_iov[i].iov_base, d.data() + done, n);
		done += n;
	}
	msg->msg_flags = done < d.size() ? MSG_TRUNC : 0;
	if (msg->msg_name && msg->msg_namelen >= sizeof(sockaddr_nl)) {
		sockaddr_nl from{};
		from.nl_family = AF_NETLINK;
		memcpy(msg->msg_name, &from, sizeof(from));
		msg->msg_namelen = sizeof(from);
	}
	msg->msg_controllen = 0;
	ssize_t r = (flags & MSG_TRUNC) ? d.size() : done;
	if (!(flags & MSG_PEEK))
		q->pop_front();
	return r;
}

// Joining a group of the stand-in's family: the kernel knows no such group.
extern "C" __attribute__((visibility("default"))) int setsockopt(int fd, int level, int name,
                                                                 const void *val, socklen_t len)
{
	static setsockopt_fn real = next<setsockopt_fn>("setsockopt");
	if (level == SOL_NETLINK &&
	    (name == NETLINK_ADD_MEMBERSHIP || name == NETLINK_DROP_MEMBERSHIP) && val &&
	    len >= sizeof(uint32_t)) {
		uint32_t group;
		memcpy(&group, val, sizeof(group));
		int bit_no = sim_group_bit(group);
		if (bit_no >= 0 && is_generic_netlink(fd)) {
			std::deque<sim_datagram> *q = queue_of(fd, true);
			if (!q) {
				errno = ENOBUFS;
				return -1;
			}
			for (int i = 0; i < n_sockets; i++)
				if (sockets[i].fd == fd) {
					uint32_t bit = 1u << bit_no;
					if (name == NETLINK_ADD_MEMBERSHIP) {
						sockets[i].groups |= bit;
						deliver_deferred(i, group);
					} else
						sockets[i].groups &= ~bit;
				}
			return 0;
		}
	}
	return real(fd, level, name, val, len);
}

extern "C" __attribute__((visibility("default"))) int close(int fd)
{
	static close_fn real = next<close_fn>("close");
	forget(fd);
	return real(fd);
}
