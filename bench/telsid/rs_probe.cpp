// Router solicitation -> advertisement latency: sends one RS at a time on
// an interface and waits for the next RA, up to a count or a deadline.
// Prints "<answered> <sent> <p50 us> <p99 us>".
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
	if (argc < 4) {
		fprintf(stderr, "usage: %s <ifname> <count> <seconds>\n", argv[0]);
		return 2;
	}
	int count = atoi(argv[2]);
	double seconds = atof(argv[3]);
	int fd = socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
	if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, argv[1], strlen(argv[1])) < 0) {
		perror("socket");
		return 1;
	}
	int hops = 255;
	setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof(hops));
	icmp6_filter filt;
	ICMP6_FILTER_SETBLOCKALL(&filt);
	ICMP6_FILTER_SETPASS(ND_ROUTER_ADVERT, &filt);
	setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filt, sizeof(filt));
	sockaddr_in6 dst = {};
	dst.sin6_family = AF_INET6;
	inet_pton(AF_INET6, "ff02::2", &dst.sin6_addr);
	dst.sin6_scope_id = if_nametoindex(argv[1]);
	using clk = std::chrono::steady_clock;
	auto end = clk::now() + std::chrono::duration<double>(seconds);
	std::vector<double> us;
	int sent = 0;
	uint8_t rs[8] = {ND_ROUTER_SOLICIT};
	while (sent < count && clk::now() < end) {
		// Drop periodic advertisements that arrived in between.
		uint8_t buf[2048];
		while (recv(fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
		}
		auto t0 = clk::now();
		if (sendto(fd, rs, sizeof(rs), 0, reinterpret_cast<sockaddr *>(&dst), sizeof(dst)) <
		    0)
			break;
		sent++;
		pollfd p = {fd, POLLIN, 0};
		int left = static_cast<int>(
		        std::chrono::duration_cast<std::chrono::milliseconds>(end - clk::now())
		                .count());
		if (poll(&p, 1, std::clamp(left, 1, 1000)) > 0 && recv(fd, buf, sizeof(buf), 0) > 0)
			us.push_back(
			        std::chrono::duration<double, std::micro>(clk::now() - t0).count());
	}
	std::sort(us.begin(), us.end());
	auto pct = [&](double q) {
		return us.empty() ? -1.0 : us[static_cast<size_t>(q * (us.size() - 1))];
	};
	printf("%zu %d %.0f %.0f\n", us.size(), sent, pct(0.5), pct(0.99));
	return 0;
}
