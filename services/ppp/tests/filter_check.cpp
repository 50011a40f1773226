// The shipped activity filter is what libpcap compiles from the expression
// in its comment for pppd's packet view, and it decides link activity as
// intended on hand-made packets.
#include <gtest/gtest.h>
#include <pcap/bpf.h>
#include <pcap/pcap.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct filter_file {
	std::string expression;
	std::vector<bpf_insn> insns;
	size_t count = 0;
};

filter_file read_filter()
{
	filter_file f;
	std::ifstream in(std::string(getenv("TEST_DATA")) + "/../files/filter");
	std::string line;
	bool have_count = false;
	while (std::getline(in, line)) {
		if (line.empty())
			continue;
		if (line[0] == '#') {
			f.expression = line.substr(line.find_first_not_of("# "));
			continue;
		}
		std::istringstream s(line);
		if (!have_count) {
			s >> f.count;
			have_count = true;
			continue;
		}
		unsigned code, jt, jf, k;
		s >> code >> jt >> jf >> k;
		f.insns.push_back(bpf_insn{static_cast<u_short>(code), static_cast<u_char>(jt),
		                           static_cast<u_char>(jf), static_cast<bpf_u_int32>(k)});
	}
	return f;
}

TEST(ppp_filter, matches_libpcap_compilation)
{
	filter_file f = read_filter();
	ASSERT_EQ(f.expression, "outbound and not icmp[0] != 8 and not tcp[13] & 4 != 0");
	ASSERT_EQ(f.count, 19u);
	ASSERT_EQ(f.insns.size(), f.count);

	pcap_t *p = pcap_open_dead(DLT_PPP_PPPD, 4);
	ASSERT_NE(p, nullptr);
	bpf_program prog{};
	ASSERT_EQ(pcap_compile(p, &prog, f.expression.c_str(), 1, PCAP_NETMASK_UNKNOWN), 0)
	        << pcap_geterr(p);
	ASSERT_EQ(prog.bf_len, f.count);
	for (size_t i = 0; i < f.count; i++) {
		EXPECT_EQ(prog.bf_insns[i].code, f.insns[i].code) << "instruction " << i;
		EXPECT_EQ(prog.bf_insns[i].jt, f.insns[i].jt) << "instruction " << i;
		EXPECT_EQ(prog.bf_insns[i].jf, f.insns[i].jf) << "instruction " << i;
		EXPECT_EQ(prog.bf_insns[i].k, f.insns[i].k) << "instruction " << i;
	}
	pcap_freecode(&prog);
	pcap_close(p);
}

// packet <outbound> <protocol> <fragment field> <first payload bytes>: pppd's
// view: direction byte, one spare byte, the PPP protocol, then IPv4
std::vector<uint8_t> packet(bool outbound, uint8_t proto, uint16_t frag,
                            std::vector<uint8_t> payload)
{
	std::vector<uint8_t> b = {static_cast<uint8_t>(outbound ? 1 : 0), 0, 0x00, 0x21};
	std::vector<uint8_t> ip(20, 0);
	ip[0] = 0x45;
	ip[6] = static_cast<uint8_t>(frag >> 8);
	ip[7] = static_cast<uint8_t>(frag);
	ip[9] = proto;
	b.insert(b.end(), ip.begin(), ip.end());
	b.insert(b.end(), payload.begin(), payload.end());
	return b;
}

unsigned run(const filter_file &f, const std::vector<uint8_t> &pkt)
{
	bpf_program prog{static_cast<u_int>(f.insns.size()),
	                 const_cast<bpf_insn *>(f.insns.data())};
	return bpf_filter(prog.bf_insns, pkt.data(), static_cast<u_int>(pkt.size()),
	                  static_cast<u_int>(pkt.size()));
}

TEST(ppp_filter, activity)
{
	filter_file f = read_filter();
	std::vector<uint8_t> tcp_rst(20, 0), tcp_syn(20, 0);
	tcp_rst[13] = 0x04;
	tcp_syn[13] = 0x02;
	struct {
		const char *what;
		std::vector<uint8_t> pkt;
		bool active;
	} cases[] = {
	        {"outbound echo request", packet(true, 1, 0, {8, 0, 0, 0}), true},
	        {"outbound port unreachable", packet(true, 1, 0, {3, 3, 0, 0}), false},
	        {"outbound echo reply", packet(true, 1, 0, {0, 0, 0, 0}), false},
	        {"outbound TCP reset", packet(true, 6, 0, tcp_rst), false},
	        {"outbound TCP SYN", packet(true, 6, 0, tcp_syn), true},
	        {"outbound UDP", packet(true, 17, 0, {0, 53, 0, 53}), true},
	        {"outbound later ICMP fragment", packet(true, 1, 0x0010, {3, 3, 0, 0}), true},
	        {"outbound later TCP fragment", packet(true, 6, 0x0010, tcp_rst), true},
	        {"inbound echo request", packet(false, 1, 0, {8, 0, 0, 0}), false},
	        {"inbound TCP SYN", packet(false, 6, 0, tcp_syn), false},
	};
	for (auto &c : cases)
		EXPECT_EQ(run(f, c.pkt) != 0, c.active) << c.what;
}

} // namespace
