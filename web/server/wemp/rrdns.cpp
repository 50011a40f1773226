// `network.rrdns` `lookup`: reverse lookups of many addresses at once, sent
// together to the configured name servers and answered with whatever came
// back before the time-out.
#include "dns_ptr.h"
#include "wemp.h"

#include <libsarn/blobval.h>
#include <libsarn/container_of.h>
#include <libsarn/slog.h>
#include <libvesk.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <list>
#include <netinet/in.h>
#include <sstream>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

const int default_timeout_ms = 250, max_timeout_ms = 10000;
const int default_limit = 1000, max_limit = 10000;
const int max_pending = 16; // lookups in flight at once

struct server {
	sockaddr_storage sa;
	socklen_t len;
};

struct lookup {
	vesk_request_data req{};
	sloop_fd fd4{}, fd6{};
	sloop_timeout timer{};
	std::map<uint16_t, std::pair<std::string, std::string>> asked; // id -> addr, name
	std::map<std::string, std::string> found;
	std::vector<server> servers;
};

std::list<lookup *> lookups;
vesk_context *bus;

std::vector<server> read_servers()
{
	std::vector<server> out;
	std::ifstream in(wemp_cfg.resolv);
	std::string line;
	while (std::getline(in, line) && out.size() < 3) {
		std::istringstream ss(line);
		std::string key, addr;
		if (!(ss >> key >> addr) || key != "nameserver")
			continue;
		server s{};
		auto *a4 = (sockaddr_in *)&s.sa;
		auto *a6 = (sockaddr_in6 *)&s.sa;
		if (inet_pton(AF_INET, addr.c_str(), &a4->sin_addr) == 1) {
			a4->sin_family = AF_INET;
			a4->sin_port = htons(53);
			s.len = sizeof(*a4);
		} else if (inet_pton(AF_INET6, addr.c_str(), &a6->sin6_addr) == 1) {
			a6->sin6_family = AF_INET6;
			a6->sin6_port = htons(53);
			s.len = sizeof(*a6);
		} else {
			continue;
		}
		out.push_back(s);
	}
	return out;
}

void finish(lookup *l)
{
	sloop_timeout_cancel(&l->timer);
	for (sloop_fd *f : {&l->fd4, &l->fd6}) {
		if (f->fd >= 0) {
			sloop_fd_delete(f);
			close(f->fd);
		}
	}
	if (bus) {
		blob_buf b{};
		blob_buf_init(&b, 0);
		for (const auto &[addr, host] : l->found)
			blobval_add_string(&b, addr.c_str(), host.c_str());
		vesk_send_reply(bus, &l->req, b.head);
		blob_buf_free(&b);
		vesk_complete_deferred_request(bus, &l->req, VESK_STATUS_OK);
	}
	lookups.remove(l);
	delete l;
}

bool from_server(const lookup *l, const sockaddr_storage &from)
{
	for (const auto &s : l->servers) {
		if (s.sa.ss_family != from.ss_family)
			continue;
		if (from.ss_family == AF_INET) {
			auto *a = (const sockaddr_in *)&s.sa, *b = (const sockaddr_in *)&from;
			if (a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr)
				return true;
		} else {
			auto *a = (const sockaddr_in6 *)&s.sa, *b = (const sockaddr_in6 *)&from;
			if (a->sin6_port == b->sin6_port &&
			    !memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(a->sin6_addr)))
				return true;
		}
	}
	return false;
}

void read_cb(lookup *l, int fd)
{
	uint8_t buf[1500];
	for (;;) {
		sockaddr_storage from{};
		socklen_t flen = sizeof(from);
		ssize_t n = recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT, (sockaddr *)&from, &flen);
		if (n < 0)
			break;
		dns_ptr_reply r;
		if (!from_server(l, from) || !dns_ptr_parse(buf, (size_t)n, r))
			continue;
		auto it = l->asked.find(r.id);
		if (it == l->asked.end() || r.question != it->second.second)
			continue;
		l->found[it->second.first] = r.host;
		l->asked.erase(it);
	}
	if (l->asked.empty())
		finish(l);
}

void fd4_cb(sloop_fd *u, unsigned int)
{
	lookup *l = container_of(u, lookup, fd4);
	read_cb(l, u->fd);
}

void fd6_cb(sloop_fd *u, unsigned int)
{
	lookup *l = container_of(u, lookup, fd6);
	read_cb(l, u->fd);
}

void timer_cb(sloop_timeout *t)
{
	finish(container_of(t, lookup, timer));
}

int open_socket(sloop_fd *f, int family, sloop_fd_handler cb)
{
	f->fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (f->fd < 0)
		return -1;
	f->cb = cb;
	sloop_fd_add(f, SLOOP_READ);
	return 0;
}

enum { L_ADDRS, L_TIMEOUT, L_LIMIT, L_MAX };
const blobval_policy lookup_policy[L_MAX] = {{"addrs", BLOBVAL_TYPE_ARRAY},
                                             {"timeout", BLOBVAL_TYPE_INT32},
                                             {"limit", BLOBVAL_TYPE_INT32}};

int m_lookup(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	blob_attr *tb[L_MAX];
	blobval_parse(lookup_policy, L_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[L_ADDRS])
		return VESK_STATUS_INVALID_ARGUMENT;
	if (lookups.size() >= (size_t)max_pending)
		return VESK_STATUS_UNKNOWN_ERROR;
	int timeout = tb[L_TIMEOUT] ? (int32_t)blobval_get_u32(tb[L_TIMEOUT]) : default_timeout_ms;
	int limit = tb[L_LIMIT] ? (int32_t)blobval_get_u32(tb[L_LIMIT]) : default_limit;
	if (timeout <= 0)
		timeout = default_timeout_ms;
	if (timeout > max_timeout_ms)
		timeout = max_timeout_ms;
	if (limit <= 0 || limit > max_limit)
		limit = limit <= 0 ? default_limit : max_limit;

	auto *l = new lookup;
	l->fd4.fd = l->fd6.fd = -1;
	l->servers = read_servers();
	l->timer.cb = timer_cb;
	lookups.push_back(l);
	bool have4 = false, have6 = false;
	for (const auto &s : l->servers)
		(s.sa.ss_family == AF_INET ? have4 : have6) = true;
	if (have4)
		open_socket(&l->fd4, AF_INET, fd4_cb);
	if (have6)
		open_socket(&l->fd6, AF_INET6, fd6_cb);

	uint16_t id;
	if (getrandom(&id, sizeof(id), 0) != sizeof(id))
		id = (uint16_t)getpid();
	std::set<std::string> seen;
	blob_attr *a;
	size_t rem;
	blobval_for_each_attr(a, tb[L_ADDRS], rem)
	{
		const char *addr = blobval_get_string(a);
		std::string name;
		if (!addr || (int)seen.size() >= limit || !seen.insert(addr).second ||
		    !dns_ptr_name(addr, name))
			continue;
		while (l->asked.count(id))
			id++;
		std::vector<uint8_t> q = dns_ptr_query(id, name);
		bool sent = false;
		for (const auto &s : l->servers) {
			int fd = s.sa.ss_family == AF_INET ? l->fd4.fd : l->fd6.fd;
			if (fd >= 0 &&
			    sendto(fd, q.data(), q.size(), 0, (const sockaddr *)&s.sa, s.len) >= 0)
				sent = true;
		}
		if (sent)
			l->asked[id++] = {addr, name};
	}
	vesk_defer_request(ctx, req, &l->req);
	if (l->asked.empty())
		finish(l);
	else
		sloop_timeout_set(&l->timer, timeout);
	return VESK_STATUS_OK;
}

const vesk_method rrdns_methods[] = {VESK_METHOD("lookup", m_lookup, lookup_policy)};
const vesk_object_type rrdns_type = VESK_OBJECT_TYPE("network.rrdns", rrdns_methods);
vesk_object rrdns_obj;

} // namespace

void rrdns_object_add(vesk_context *ctx)
{
	bus = ctx;
	rrdns_obj = vesk_object{};
	rrdns_obj.name = "network.rrdns";
	rrdns_obj.type = &rrdns_type;
	vesk_add_object(ctx, &rrdns_obj);
}

void rrdns_done()
{
	bus = nullptr;
	while (!lookups.empty())
		finish(lookups.front());
}
