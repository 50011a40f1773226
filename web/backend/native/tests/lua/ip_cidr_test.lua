-- Address objects of yuvo.ip: text forms, prefixes, masks and arithmetic.
local ip = require "yuvo.ip"

local function str(x)
	return x and x:string()
end

describe("address text", function()
	local valid = {
		{ "192.168.1.5/24", "192.168.1.5/24" },
		{ "192.168.1.5/32", "192.168.1.5" },
		{ "10.0.0.1/255.0.255.0", "10.0.0.1/8" },
		{ "10.0.0.1/255.255.255.0", "10.0.0.1/24" },
		{ "10.0.0.1/0", "10.0.0.1/0" },
		{ "2001:DB8:0:0::1/64", "2001:db8::1/64" },
		{ "2001:db8::1/ffff:ffff::", "2001:db8::1/32" },
		{ "::ffff:10.0.0.1", "::ffff:10.0.0.1" },
		{ "fe80::1%lo", "fe80::1%lo" },
		{ "fe80::1%lo/64", "fe80::1%lo/64" },
		{ "00:11:22:aa:bb:cc", "00:11:22:AA:BB:CC" },
		{ "0-11-22-aa-bb-c", "00:11:22:AA:BB:0C" },
		{ "::1:2:3:4:5", "::1:2:3:4:5" },
		{ "1:2:3:4:5:", "01:02:03:04:05:00" },
		{ "1:2:3:4:5:6/24", "01:02:03:04:05:06/24" },
		{ "1:2:3:4:5:6/ff:ff:ff:ff:0:0", "01:02:03:04:05:06/32" },
	}
	for _, v in ipairs(valid) do
		it("reads " .. v[1], function()
			assert.are.equal(v[2], str(ip.new(v[1])))
			assert.are.equal(v[2], tostring(ip.new(v[1])))
		end)
	end

	local invalid = {
		"", "x", "1.2.3", "1.2.3.256", "10.0.0.1%lo", "2001:db8::1%lo", "fe80::1%nosuchif0",
		"fe80::1%", "00:11:22:33:44", "00:11:22:33:44:55:66", "00:11-22:33:44:55",
		"00-11-22-33-44:55", "100:0:0:0:0:0", "0:0:0:0:0:0x", "0:0:0:0:0:0%lo",
		"10.0.0.1/33", "10.0.0.1/-1", "10.0.0.1/+8", "10.0.0.1/65568", "10.0.0.1/",
		"10.0.0.1/8x", "::1/129", "0:0:0:0:0:1/49", "10.0.0.1/1.2.3",
	}
	for _, t in ipairs(invalid) do
		it("refuses " .. t, function()
			assert.are.equal(0, select("#", ip.new(t)))
		end)
	end

	it("considers only the first 93 characters", function()
		local long = "10.0.0.1/24" .. string.rep(" ", 82)
		assert.are.equal(93, #long)
		assert.are.equal(0, select("#", ip.new(long)))
		assert.are.equal("10.0.0.1/24", str(ip.new("10.0.0.1/" .. string.rep("0", 82) .. "24" .. "garbage")))
	end)

	it("restricts the family in IPv4, IPv6 and MAC", function()
		assert.are.equal("10.0.0.1", str(ip.IPv4("10.0.0.1")))
		assert.are.equal(0, select("#", ip.IPv4("::1")))
		assert.are.equal(0, select("#", ip.IPv6("10.0.0.1")))
		assert.are.equal(0, select("#", ip.MAC("10.0.0.1")))
		assert.are.equal("00:11:22:33:44:55", str(ip.MAC("00-11-22-33-44-55")))
		assert.are.equal(0, select("#", ip.MAC("00:11-22:33:44:55")))
	end)

	it("makes addresses from numbers with the full prefix", function()
		assert.are.equal("192.168.1.1", str(ip.IPv4(3232235777, 8)))
		assert.are.equal("::192.168.1.1", str(ip.IPv6(3232235777)))
		assert.are.equal("00:00:C0:A8:01:01", str(ip.MAC(3232235777)))
		assert.are.equal("00:00:00:00:00:05", str(ip.new(5)))
		assert.are.equal("255.255.255.255", str(ip.IPv4(-1)))
		assert.are.equal("255.255.255.255", str(ip.IPv4(4294967295)))
	end)

	it("refuses numbers that are no 32-bit value", function()
		for _, n in ipairs({ 0 / 0, 1 / 0, -1 / 0, 4294967296, -2147483649, 1e300 }) do
			assert.are.equal(0, select("#", ip.IPv4(n)))
			assert.are.equal(0, select("#", ip.new(n)))
		end
	end)

	it("gives nothing for other argument types", function()
		assert.are.equal(0, select("#", ip.new({})))
		assert.are.equal(0, select("#", ip.new()))
	end)
end)

describe("prefix arguments", function()
	it("takes a number, a netmask or a decimal text", function()
		assert.are.equal(16, ip.new("192.168.1.5", "255.255.0.0"):prefix())
		assert.are.equal(24, ip.new("192.168.1.5/8", 24):prefix())
		assert.are.equal(20, ip.new("192.168.1.5", "20"):prefix())
		assert.are.equal(64, ip.new("2001:db8::1", "ffff:ffff:ffff:ffff::"):prefix())
		assert.are.equal(24, ip.MAC("1:2:3:4:5:6", "ff:ff:ff:0:0:0"):prefix())
		assert.are.equal(32, ip.new("10.0.0.1", nil):prefix())
	end)

	local errors = {
		{ 33, "Invalid prefix size" },
		{ -1, "Invalid prefix size" },
		{ 0 / 0, "Invalid prefix size" },
		{ 1 / 0, "Invalid prefix size" },
		{ "33", "Invalid netmask format" },
		{ "-1", "Invalid netmask format" },
		{ "+24", "Invalid netmask format" },
		{ "65568", "Invalid netmask format" },
		{ "", "Invalid netmask format" },
		{ "::ffff", "Invalid netmask format" },
		{ {}, "Invalid data type" },
		{ true, "Invalid data type" },
	}
	for _, e in ipairs(errors) do
		it("raises " .. e[2] .. " for " .. tostring(e[1]), function()
			assert.has_error(function()
				ip.new("10.0.0.1", e[1])
			end, e[2])
			local a = ip.new("10.0.0.1/24")
			assert.has_error(function()
				a:prefix(e[1])
			end, e[2])
			assert.are.equal(24, a:prefix())
			assert.has_error(function()
				a:network(e[1])
			end, e[2])
		end)
	end

	it("sets the object's own prefix in place", function()
		local a = ip.new("10.1.2.3")
		assert.are.equal(16, a:prefix(16))
		assert.are.equal("10.1.2.3/16", a:string())
		assert.are.equal(16, a:prefix("255.255.0.0"))
		assert.are.equal(128, ip.new("::1"):prefix())
	end)
end)

describe("masks", function()
	local cases = {
		{ "192.168.1.5/24", "network", nil, "192.168.1.0" },
		{ "192.168.1.5/24", "network", 16, "192.168.0.0" },
		{ "192.168.1.5/24", "network", "255.0.0.0", "192.0.0.0" },
		{ "192.168.1.5/0", "network", nil, "0.0.0.0" },
		{ "192.168.1.5/24", "mask", nil, "255.255.255.0" },
		{ "192.168.1.5/24", "mask", 0, "0.0.0.0" },
		{ "192.168.1.5/24", "mask", 19, "255.255.224.0" },
		{ "2001:db8::1/48", "mask", nil, "ffff:ffff:ffff::" },
		{ "2001:db8:1:2::1/33", "network", nil, "2001:db8::" },
		{ "1:2:3:4:5:6/24", "mask", nil, "FF:FF:FF:00:00:00" },
		{ "192.168.1.5/24", "broadcast", nil, "192.168.1.255" },
		{ "192.168.1.5/24", "broadcast", 30, "192.168.1.7" },
		{ "192.168.1.5/24", "host", nil, "192.168.1.5" },
		{ "10.1.2.3/8", "minhost", nil, "10.0.0.1" },
		{ "10.1.2.3/8", "maxhost", nil, "10.255.255.254" },
		{ "10.1.2.3/31", "minhost", nil, "10.1.2.3" },
		{ "10.1.2.3/31", "maxhost", nil, "10.1.2.2" },
		{ "10.1.2.3", "minhost", nil, "10.1.2.3" },
		{ "10.1.2.3", "maxhost", nil, "10.1.2.3" },
		{ "2001:db8::5/64", "minhost", nil, "2001:db8::1" },
		{ "2001:db8::5/64", "maxhost", nil, "2001:db8::ffff:ffff:ffff:ffff" },
		{ "2001:db8::ff/120", "minhost", nil, "2001:db8::1" },
		{ "1:2:3:4:5:6/40", "minhost", nil, "01:02:03:04:05:01" },
		{ "1:2:3:4:5:6/40", "maxhost", nil, "01:02:03:04:05:FF" },
		{ "::ffff:10.0.0.1/128", "mapped4", nil, "10.0.0.1" },
		{ "::ffff:10.0.0.1/20", "mapped4", nil, "10.0.0.1/20" },
		{ "::ffff:10.0.0.1/104", "mapped4", nil, "10.0.0.1" },
		{ "fe80::1%lo/64", "unscoped", nil, "fe80::1/64" },
		{ "00:11:22:33:44:55", "tolinklocal", nil, "fe80::211:22ff:fe33:4455" },
		{ "fe80::211:22ff:fe33:4455/64", "tomac", nil, "00:11:22:33:44:55" },
	}
	for _, c in ipairs(cases) do
		it(c[2] .. " of " .. c[1] .. " " .. tostring(c[3] or ""), function()
			local a = ip.new(c[1])
			local before = a:string()
			assert.are.equal(c[4], str(a[c[2]](a, c[3])))
			assert.are.equal(before, a:string())
		end)
	end

	local nothing = {
		{ "2001:db8::1", "broadcast" },
		{ "00:11:22:33:44:55", "broadcast" },
		{ "2001:db8::1", "mapped4" },
		{ "10.0.0.1", "mapped4" },
		{ "10.0.0.1", "unscoped" },
		{ "2001:db8::1", "tolinklocal" },
		{ "fe80::1", "tomac" },
		{ "fe80:0:0:1:211:22ff:fe33:4455", "tomac" },
		{ "00:11:22:33:44:55", "tomac" },
	}
	for _, c in ipairs(nothing) do
		it(c[2] .. " of " .. c[1] .. " gives nothing", function()
			local a = ip.new(c[1])
			assert.are.equal(0, select("#", a[c[2]](a)))
		end)
	end

	it("gives new objects with the full prefix and leaves the object alone", function()
		local a = ip.new("192.168.1.5/24")
		local n = a:network()
		assert.are.equal(32, n:prefix())
		assert.are.equal("192.168.1.5/24", a:string())
		assert.are_not.equal(rawequal(a, n), true)
	end)
end)

describe("classification", function()
	local cases = {
		{ "10.1.2.3", { "is4", "is4rfc1918" } },
		{ "172.16.0.1", { "is4", "is4rfc1918" } },
		{ "172.31.255.255", { "is4", "is4rfc1918" } },
		{ "172.32.0.1", { "is4" } },
		{ "192.168.0.1/8", { "is4", "is4rfc1918" } },
		{ "192.169.0.1", { "is4" } },
		{ "169.254.3.4", { "is4", "is4linklocal" } },
		{ "fe80::1", { "is6", "is6linklocal" } },
		{ "febf::1", { "is6", "is6linklocal" } },
		{ "fec0::1", { "is6" } },
		{ "::ffff:1.2.3.4", { "is6", "is6mapped4" } },
		{ "::fffe:1.2.3.4", { "is6" } },
		{ "02:00:00:00:00:00", { "ismac", "ismaclocal" } },
		{ "01:00:5e:00:00:01", { "ismac", "ismacmcast" } },
		{ "00:11:22:33:44:55", { "ismac" } },
	}
	local all = { "is4", "is4rfc1918", "is4linklocal", "is6", "is6linklocal", "is6mapped4", "ismac",
		"ismaclocal", "ismacmcast" }
	for _, c in ipairs(cases) do
		it(c[1], function()
			local a = ip.new(c[1])
			local want = {}
			for _, m in ipairs(c[2]) do
				want[m] = true
			end
			for _, m in ipairs(all) do
				assert.are.equal(want[m] == true, a[m](a), m)
			end
		end)
	end
end)

describe("comparison", function()
	it("ignores prefix and scope", function()
		assert.is_true(ip.new("10.0.0.0/8"):equal(ip.new("10.0.0.0/24")))
		assert.is_true(ip.new("10.0.0.0/8") == ip.new("10.0.0.0/24"))
		assert.is_true(ip.new("fe80::1%lo") == ip.new("fe80::1"))
	end)

	it("orders by family, then as unsigned numbers", function()
		local v4, v6, mac = ip.new("255.255.255.255"), ip.new("::"), ip.new("00:00:00:00:00:00")
		assert.is_true(v4 < v6 and v6 < mac)
		assert.is_true(ip.new("9.0.0.0") < ip.new("10.0.0.0"))
		assert.is_true(ip.new("127.255.255.255") < ip.new("128.0.0.0"))
		assert.is_true(ip.new("10.0.0.1") <= ip.new("10.0.0.1"))
		assert.is_false(ip.new("10.0.0.2") <= ip.new("10.0.0.1"))
		assert.is_true(ip.new("10.0.0.2"):higher("10.0.0.1"))
		assert.is_true(ip.new("10.0.0.2"):lower("10.0.0.3"))
		assert.is_true(ip.new("::1"):equal("::1/64"))
		assert.is_false(ip.new("10.0.0.1"):equal("::ffff:10.0.0.1"))
	end)

	it("raises for operands that are no address", function()
		local a = ip.new("10.0.0.1")
		assert.has_error(function()
			a:equal("nonsense")
		end, "Invalid operand")
		assert.has_error(function()
			a:lower({})
		end, "Invalid operand")
		assert.has_error(function()
			a:contains(io.stdout)
		end)
		assert.has_error(function()
			a.is4("x")
		end, "Invalid operand")
		assert.is_true(a.is4("10.0.0.1"))
	end)

	it("tests containment by this object's prefix", function()
		local net = ip.new("192.168.1.0/24")
		assert.is_true(net:contains("192.168.1.77"))
		assert.is_true(net:contains(ip.new("192.168.1.128/25")))
		assert.is_false(net:contains("192.168.1.0/23"))
		assert.is_false(net:contains("192.168.2.1"))
		assert.is_false(net:contains("::ffff:192.168.1.1"))
		assert.is_true(ip.new("0.0.0.0/0"):contains("1.2.3.4"))
		assert.is_true(ip.new("2001:db8::/32"):contains("2001:db8:ffff::1"))
	end)
end)

describe("arithmetic", function()
	local cases = {
		{ "10.0.0.255", "add", 1, "10.0.1.0", true },
		{ "10.0.0.0", "sub", 1, "9.255.255.255", true },
		{ "255.255.255.255", "add", 1, "255.255.255.255", false },
		{ "0.0.0.1", "sub", 2, "0.0.0.0", false },
		{ "10.0.0.1/24", "add", "0.0.1.0", "10.0.1.1/24", true },
		{ "2001:db8::ffff", "add", 1, "2001:db8::1:0", true },
		{ "2001:db8::1:0", "sub", 1, "2001:db8::ffff", true },
		{ "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "add", 1, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false },
		{ "::1", "sub", "::2", "::", false },
		{ "fe80::ff%lo/64", "add", 1, "fe80::100%lo/64", true },
		{ "00:00:00:00:00:ff", "add", 1, "00:00:00:00:01:00", true },
		{ "00:00:00:00:00:ff", "add", "00:00:00:01:00:01", "00:00:00:01:01:00", true },
		{ "ff:ff:ff:ff:ff:ff", "add", 1, "FF:FF:FF:FF:FF:FF", false },
		{ "00:00:00:00:00:00", "sub", 1, "00:00:00:00:00:00", false },
		{ "10.0.0.1", "add", ip.new("::1"), "10.0.0.1", false },
	}
	for _, c in ipairs(cases) do
		it(c[1] .. " " .. c[2] .. " " .. tostring(c[3]), function()
			local a = ip.new(c[1])
			local before = a:string()
			local r = a[c[2]](a, c[3])
			assert.are.equal(c[4], r:string())
			assert.are.equal(before, a:string())
			-- in place
			local b = ip.new(c[1])
			assert.are.equal(c[5], b[c[2]](b, c[3], true))
			assert.are.equal(c[4], b:string())
		end)
	end

	it("works as metamethods", function()
		assert.are.equal("10.0.0.6", (ip.new("10.0.0.1") + 5):string())
		assert.are.equal("10.0.0.0", (ip.new("10.0.0.1") - "0.0.0.1"):string())
	end)

	it("converts the second operand in the family of the first", function()
		assert.has_error(function()
			return ip.new("10.0.0.1") + "::1"
		end, "Invalid operand")
		assert.are.equal("00:00:00:00:00:06", (ip.new("00:00:00:00:00:01") + 5):string())
	end)

	it("takes only boolean true as in place", function()
		local a = ip.new("10.0.0.1")
		local r = a:add(1, 1)
		assert.are.equal("10.0.0.2", r:string())
		assert.are.equal("10.0.0.1", a:string())
	end)
end)

describe("check functions", function()
	local cases = {
		{ "checkip4", "10.0.0.1/24", "10.0.0.1/24" },
		{ "checkip4", "010.0.0.1", nil },
		{ "checkip4", "::1", nil },
		{ "checkip4", ip.new("10.0.0.1"), "10.0.0.1" },
		{ "checkip4", ip.new("::1"), nil },
		{ "checkip6", "2001:DB8::1", "2001:db8::1" },
		{ "checkip6", "10.0.0.1", nil },
		{ "checkmac", "aa-bb-cc-dd-ee-ff", "AA:BB:CC:DD:EE:FF" },
		{ "checkmac", "aa:bb:cc:dd:ee", nil },
		{ "checkmac", 5, nil },
		{ "checkmac", {}, nil },
		{ "checkmac", io.stdout, nil },
	}
	for _, c in ipairs(cases) do
		it(c[1] .. " " .. tostring(c[2]), function()
			local n = select("#", ip[c[1]](c[2]))
			assert.are.equal(c[3] and 1 or 0, n)
			assert.are.equal(c[3], (ip[c[1]](c[2])))
		end)
	end
end)

describe("metatable", function()
	it("is registered under yuvo.ip.cidr and is its own index", function()
		local mt = debug.getregistry()["yuvo.ip.cidr"]
		assert.are.equal(mt, getmetatable(ip.new("10.0.0.1")))
		assert.are.equal(mt, mt.__index)
		assert.are.equal(0, select("#", mt.__gc(ip.new("10.0.0.1"))))
		assert.are.equal(0, select("#", ip.new("10.0.0.1"):__gc()))
	end)

	it("lets one collection free address objects, as they need no finaliser", function()
		collectgarbage()
		collectgarbage()
		local before = collectgarbage("count")
		local t = {}
		for i = 1, 20000 do
			t[i] = ip.new("10.0.0.1")
		end
		t = nil
		collectgarbage()
		-- Objects waiting for a finaliser would keep about 1 MiB here.
		assert.is_true(collectgarbage("count") - before < 64)
	end)
end)
