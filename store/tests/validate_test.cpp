// The datatype language on a table of types and values.
#include <libdalk/validate.h>

#include <gtest/gtest.h>

namespace
{

struct row {
	const char *type;
	const char *good[6];
	const char *bad[6];
};

const row table[] = {
        {"integer",
         {"0", "-5", "+7", "9223372036854775807"},
         {"", "1.5", "0x10", "9223372036854775808", " 1"}},
        {"uinteger",
         {"0", "300", "18446744073709551615"},
         {"-1", "", "1a", "18446744073709551616"}},
        {"float", {"1.5", "-2", ".5", "1e3"}, {"", "abc", "1.5x", "inf", "nan"}},
        {"ufloat", {"0", "2.5"}, {"-0.5", "-0"}},
        {"bool", {"0", "1", "on", "off", "yes", "disabled"}, {"", "2", "True", "y"}},
        {"boolean", {"true", "enabled"}, {"truth"}},
        {"string", {"", "anything at all"}, {}},
        {"hexstring", {"00ff", "ABcd"}, {"", "0", "0g"}},
        {"ipaddr", {"192.168.1.1", "2001:db8::1"}, {"192.168.1", "1.2.3.256", "::g"}},
        {"ip4addr", {"10.0.0.1"}, {"2001:db8::1", "10.0.0.1/8"}},
        {"ip6addr", {"::1", "fe80::1"}, {"10.0.0.1"}},
        {"ip4prefix", {"0", "32"}, {"33", "-1"}},
        {"ip6prefix", {"128"}, {"129"}},
        {"netmask4", {"255.255.255.0", "0.0.0.0"}, {"255.0.255.0", "24"}},
        {"cidr",
         {"10.0.0.0/8", "2001:db8::/32", "192.0.2.5", "fe80::1"},
         {"10.0.0.0/33", "10.0.0.0/255.0.0.0", "lan"}},
        {"cidr4", {"192.0.2.0/24", "192.0.2.0"}, {"192.0.2.0/", "192.0.2.0/24/1", "2001:db8::/32"}},
        {"cidr6", {"2001:db8::/64", "fe80::/10"}, {"2001:db8::/129", "10.0.0.0/8"}},
        {"ipmask4",
         {"192.0.2.1", "192.0.2.0/24", "192.0.2.0/255.255.255.0"},
         {"192.0.2.0/255.0.255.0"}},
        {"or(cidr4,ipmask4)",
         {"198.51.100.0/24", "198.51.100.7", "198.51.100.0/255.255.0.0"},
         {"x", "2001:db8::1"}},
        {"ipmask6", {"2001:db8::1", "2001:db8::/48"}, {"10.0.0.1"}},
        {"port", {"0", "22", "65535"}, {"65536", "-1", "http"}},
        {"portrange",
         {"80", "1000-2000", "5-5", "33434:33689"},
         {"2000-1000", "1-70000", "1-", "-1", "2:1", "1:2-3"}},
        {"or(port, portrange)", {"443", "10-20", "10:20"}, {"a-b", "10:"}},
        {"macaddr",
         {"00:11:22:aa:BB:cc"},
         {"00:11:22:33:44", "00-11-22-33-44-55", "0:1:2:3:4:5", "00:11:22:33:44:5g"}},
        {"hostname",
         {"router", "a.b-c.example", "host_1", "example.com."},
         {"", "-a", "a-", "a..b", "a b"}},
        {"host", {"router.lan", "192.0.2.1", "2001:db8::1"}, {"a b", ""}},
        {"network", {"lan", "wan6"}, {"", "a b"}},
        {"dalkname", {"lan", "cfg01abcd"}, {"a-b", "a.b", ""}},
        {"range(1,100)", {"1", "100", "50.5"}, {"0", "101", "x"}},
        {"min(-5)", {"-5", "1000"}, {"-6"}},
        {"max(10)", {"10", "-3"}, {"11"}},
        {"rangelength(2,4)", {"ab", "abcd"}, {"a", "abcde"}},
        {"minlength(1)", {"a"}, {""}},
        {"maxlength(3)", {"", "abc"}, {"abcd"}},
        {"wpakey",
         {"12345678", "a passphrase",
          "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
         {"1234567", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg"}},
        {"wepkey",
         {"abcde", "s:abcdefghijklm", "0123456789", "0123456789abcdef0123456789"},
         {"abcd", "s:abc", "012345678g"}},
        {"file", {"/etc/passwd"}, {"/etc", "/nonexistent", ""}},
        {"directory", {"/etc", "/"}, {"/etc/passwd", "/nonexistent"}},
        {"device", {"/dev/null"}, {"/etc/passwd"}},
        {"list(macaddr)",
         {"", "00:11:22:33:44:55", "00:11:22:33:44:55  66:77:88:99:aa:bb"},
         {"00:11:22:33:44:55 x"}},
        {"list(file)", {"/etc/passwd /etc/group"}, {"/etc/passwd /nonexistent"}},
        {"or(uinteger, string)", {"6", "tcp"}, {}},
        {"or(\"SNAT\", \"DNAT\")", {"SNAT", "DNAT"}, {"snat", "MASQUERADE", ""}},
        {"or('a b', 'c')", {"a b", "c"}, {"a"}},
        {"and(uinteger, range(10,20))", {"15"}, {"15.5", "21"}},
        {"not(uinteger)", {"x"}, {"5"}},
        {"neg(ipaddr)", {"!192.0.2.1", "! 192.0.2.1", "192.0.2.1"}, {"!x", "!"}},
        {"list(neg(port))", {"!22 80"}, {"!x"}},
};

TEST(store_validate, datatype_table)
{
	for (const row &r : table) {
		dalk_datatype *dt = dalk_datatype_parse(r.type);
		ASSERT_NE(dt, nullptr) << r.type;
		for (const char *v : r.good)
			if (v)
				EXPECT_TRUE(dalk_datatype_check(dt, v))
				        << r.type << " '" << v << "'";
		for (const char *v : r.bad)
			if (v)
				EXPECT_FALSE(dalk_datatype_check(dt, v))
				        << r.type << " '" << v << "'";
		dalk_datatype_free(dt);
	}
}

TEST(store_validate, expression_syntax)
{
	for (const char *good :
	     {" uinteger ", "or( port ,portrange )", "list(or(\"x\",'y'))", "range(-1.5, 2e3)",
	      "not(list(port))", "maxlength(18446744073709551615)",
	      "range(-9223372036854775808, +18446744073709551615)"})
		EXPECT_NE(dalk_validate(good, "x"), -1) << good;
	for (const char *bad :
	     {"", "nosuchtype", "or(", "or()", "range(1)", "range(a,b)", "port(1)", "uinteger)",
	      "or(uinteger,)", "\"unterminated", "or(port portrange)", "not(a,b)", "5", "list(5)",
	      // numbers that overflow 64 bits
	      "maxlength(18446744073709551617)", "minlength(18446744073709551616)",
	      "range(-9223372036854775809, 0)", "max(+99999999999999999999)",
	      "rangelength(0, 000000000000000000000018446744073709551616)"})
		EXPECT_EQ(dalk_validate(bad, "x"), -1) << bad;
	dalk_datatype *l = dalk_datatype_parse("list(port)");
	dalk_datatype *p = dalk_datatype_parse("port");
	EXPECT_TRUE(dalk_datatype_is_list(l));
	EXPECT_FALSE(dalk_datatype_is_list(p));
	dalk_datatype_free(l);
	dalk_datatype_free(p);
	// Nesting is bounded, not recursion without end.
	std::string deep;
	for (int i = 0; i < 10000; i++)
		deep += "not(";
	EXPECT_EQ(dalk_validate(deep.c_str(), "x"), -1);
}

} // namespace
