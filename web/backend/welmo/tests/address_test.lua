package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local helper = require "helper"
local welmo = require "welmo"

describe("welmo address lookup", function()
	it("resolves numeric and local names", function()
		local list = welmo.getaddrinfo("127.0.0.1", "inet", 80)
		assert.is_true(#list >= 1)
		local types = {}
		for _, e in ipairs(list) do
			assert.same({ "inet", "127.0.0.1", 80 }, { e.family, e.address, e.port })
			types[e.socktype] = true
		end
		assert.same({ stream = true, dgram = true, raw = true }, types)
		for _, e in ipairs(welmo.getaddrinfo("::1", "any")) do
			assert.same({ "inet6", "::1", 0 }, { e.family, e.address, e.port })
		end
		local ref = helper.line("getent ahostsv4 localhost | awk 'NR == 1 { print $1 }'")
		assert.equal(ref, welmo.getaddrinfo("localhost", "inet")[1].address)
		assert.equal(443, welmo.getaddrinfo("127.0.0.1", nil, "https")[1].port)
		local r, code, msg = welmo.getaddrinfo("127.0.0.1", "inet6")
		assert.is_nil(r)
		assert.is_number(code)
		assert.is_string(msg)
		assert.has_error(function() welmo.getaddrinfo("x", "unix") end,
			"bad argument #2 to 'getaddrinfo' (supported values: any, inet, inet6)")
	end)

	it("finds names of addresses as the resolver does", function()
		local ref = helper.line("getent hosts 127.0.0.1 | awk '{ print $2 }'")
		assert.equal(ref, welmo.getnameinfo("127.0.0.1"))
		assert.equal(ref, welmo.getnameinfo("127.0.0.1", "inet", 5000))
		-- a time-out beyond any integer is a long one, not none
		assert.equal(ref, welmo.getnameinfo("127.0.0.1", "inet", 1 / 0))
		local r, code = welmo.getnameinfo("not an address")
		assert.is_nil(r)
		assert.is_number(code)
		r = welmo.getnameinfo("127.0.0.1", "inet6")
		assert.is_nil(r)
		-- no resolving child is left behind
		local none, err = welmo.wait(-1, "nohang")
		assert.is_nil(none)
		assert.equal(welmo.const.ECHILD, err)
	end)

	it("abandons a lookup whose name server never answers", function()
		-- The chunk runs a silent name server on its own loopback and asks
		-- for a name with a time-out.
		local dir = helper.tmpdir()
		helper.write(dir .. "/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n")
		local out = helper.in_netns("ip link set lo up && mount --bind " .. dir .. "/resolv.conf /etc/resolv.conf", [[
			require "welmo"
			local function sigalrm()
				local s = io.open("/proc/self/status"):read("*a")
				return s:match("SigIgn:%s*(%x+)") .. "/" .. s:match("SigCgt:%s*(%x+)")
			end
			local before = sigalrm()
			local dns = assert(welmo.bind("127.0.0.1", 53, "inet", "dgram"))
			local name, code, msg = welmo.getnameinfo("192.0.2.77", "inet", 300)
			dns:setblocking(false)
			local query = dns:recvfrom(512)
			local again = welmo.getnameinfo("127.0.0.1", nil, 5000)
			print(tostring(name), code, msg)
			print("query", type(query) == "string" and #query > 12)
			print("again", again)
			print("signals", before == sigalrm())
			print("children", select(2, welmo.wait(-1, "nohang")) == welmo.const.ECHILD)
		]])
		helper.rmrf(dir)
		local ref = helper.line("getent hosts 127.0.0.1 | awk '{ print $2 }'")
		assert.equal("nil\t-3\tTemporary failure in name resolution\nquery\ttrue\nagain\t" .. ref
			.. "\nsignals\ttrue\nchildren\ttrue\n", out)
	end)

	it("lists interface addresses as ip(8) does", function()
		local setup = "ip link set lo up && ip link add wt0 type veth peer name wt1"
			.. " && ip link set wt0 up && ip addr add 198.51.100.1/24 brd + dev wt0"
			.. " && ip addr add 2001:db8::1/64 dev wt0 nodad && ip addr add 203.0.113.9/28 brd + dev wt1"
			.. " && ip tuntap add dev wtun mode tun && ip addr add 192.0.2.1 peer 192.0.2.2 dev wtun"
		local out = helper.in_netns(setup, [=[
			require "welmo"
			local lines = {}
			for _, e in ipairs(welmo.getifaddrs()) do
				local f = e.flags
				-- a link without hardware address has no packet entry but
				-- one of family "unknown", which ip(8) has no line for
				local line = ""
				if e.family == "packet" then
					line = string.format("%s link %s %d %s up=%s", e.name, e.addr, e.ifindex,
						tostring(e.data and e.data.rx_packets ~= nil), tostring(f.up))
				elseif e.family ~= "unknown" then
					line = string.format("%s %s %s/%d %s", e.name, e.family, e.addr, e.prefix,
						e.dstaddr and "dst:" .. e.dstaddr or tostring(e.broadaddr))
				end
				if line ~= "" then lines[#lines + 1] = line end
			end
			table.sort(lines)
			print(table.concat(lines, "\n"))
			print("--")
			local filter = [[.[] |
				(select(.address) | "\(.ifname) link \(.address) \(.ifindex) true"
					+ " up=\(.flags | index("UP") != null)"),
				(.addr_info[] | "\(.label // "") \(.family) \(.local)/\(.prefixlen) "
					+ "\(.broadcast // (if .address then "dst:" + .address else "nil" end))")]]
			local p = io.popen("ip -j addr show | jq -r '" .. filter .. "'")
			local ref = {}
			for l in p:read("*a"):gmatch("[^\n]+") do ref[#ref + 1] = l end
			p:close()
			print(table.concat(ref, "\n"))
		]=])
		local ours, theirs = out:match("^(.-)\n%-%-\n(.*)$")
		assert.truthy(ours, out)
		-- ip prints no label for IPv6 addresses; getifaddrs names them by
		-- their interface, which the line order already tells
		local fixed, current = {}, nil
		for l in theirs:gmatch("[^\n]+") do
			local name = l:match("^(%S+) link ")
			if name then current = name end
			fixed[#fixed + 1] = (l:gsub("^ ", current .. " "))
		end
		table.sort(fixed)
		assert.equal(table.concat(fixed, "\n"), ours)
		assert.truthy(ours:find("wt0 inet 198.51.100.1/24 198.51.100.255", 1, true))
		assert.truthy(ours:find("wt0 inet6 2001:db8::1/64 nil", 1, true))
		assert.truthy(ours:find("wtun inet 192.0.2.1/32 dst:192.0.2.2", 1, true))
	end)
end)

describe("welmo protocol database", function()
	it("matches /etc/protocols", function()
		local ref = {}
		for line in helper.read("/etc/protocols"):gmatch("[^\n]+") do
			local name, number, aliases = line:gsub("#.*", ""):match("^(%S+)%s+(%d+)%s*(.-)%s*$")
			if name then ref[#ref + 1] = { name = name, proto = tonumber(number), aliases = aliases } end
		end
		local all = welmo.getproto()
		assert.equal(#ref, #all)
		for i, p in ipairs(all) do
			assert.same({ ref[i].name, ref[i].proto, ref[i].aliases }, { p.name, p.proto, table.concat(p.aliases, " ") })
		end
		assert.same({ name = "tcp", proto = 6, aliases = { "TCP" } }, welmo.getprotobyname("tcp"))
		assert.equal("udp", welmo.getprotobynumber(17).name)
		assert.equal("icmp", welmo.getproto(1).name)
		assert.equal(58, welmo.getproto("ipv6-icmp").proto)
		assert.is_nil(welmo.getproto("no-such-protocol"))
		assert.is_nil(welmo.getprotobynumber(9999))
		assert.has_error(function() welmo.getproto({}) end,
			"bad argument #1 to 'getproto' (supported values: <protoname>, <protonumber>)")
	end)
end)
