-- yuvo.ip queries against what `ip -j` prints for the same namespace
-- (prepared by run.sh; this process runs inside it).
local ip = require "yuvo.ip"
local cjson = require "cjson"

assert(os.getenv("NETNS"), "run through run.sh")

local function ipj(args)
	-- ip runs without the sanitizer runtimes preloaded into this process.
	local p = assert(io.popen("env -u LD_PRELOAD ip -j " .. args .. " 2>/dev/null"))
	local text = p:read("*a")
	p:close()
	-- ip prints no or half a list for a table a family does not have
	local ok, list = pcall(cjson.decode, text)
	return ok and list or {}
end

local function present(v)
	return v ~= nil and v ~= cjson.null
end

local function sorted(list)
	table.sort(list)
	return list
end

-- One line per route, from our table and from ip's JSON.
local function route_key(family, dst, gw, dev, iif, from, prefsrc, tbl, proto, scope, typ, metric)
	return table.concat({ family, dst, gw or "-", dev or "-", iif or "-", from or "-", prefsrc or "-", tbl,
		proto, scope, typ, metric or "-" }, " ")
end

local function our_key(r)
	return route_key(r.family, r.dest:string(), r.gw and r.gw:string(), r.dev, r.iif,
		r.from and r.from:string(), r.src and r.src:string(), r.table, r.proto, r.scope, r.type, r.metric)
end

local function ip_keys(filter, tbl)
	local keys = {}
	for _, family in ipairs({ 4, 6 }) do
		for _, r in ipairs(ipj("-N -d -" .. family .. " route show table all " .. (filter or ""))) do
			local dst = r.dst == "default" and (family == 4 and "0.0.0.0/0" or "::/0") or r.dst
			keys[#keys + 1] = route_key(family, dst, r.gateway, r.dev, r.iif, r.from, r.prefsrc,
				tonumber(r.table) or tbl, tonumber(r.protocol), tonumber(r.scope), tonumber(r.type), r.metric)
		end
	end
	return sorted(keys)
end

local function our_keys(list)
	local keys = {}
	for _, r in ipairs(list) do
		keys[#keys + 1] = our_key(r)
	end
	return sorted(keys)
end

local function dests(list)
	local out = {}
	for _, r in ipairs(list) do
		out[#out + 1] = r.dest:string()
	end
	return sorted(out)
end

describe("routes", function()
	it("lists every route of every table as ip does", function()
		local list = ip.routes()
		assert.is_true(#list > 20)
		assert.are.same(ip_keys(), our_keys(list))
	end)

	it("gives the fields of a source-specific IPv6 route", function()
		local r = ip.routes({ dest_exact = "2001:db8:7::/64" })
		assert.are.equal(1, #r)
		r = r[1]
		assert.are.equal(6, r.family)
		assert.are.equal("2001:db8:8::/64", r.from:string())
		assert.are.equal("2001:db8:1::3", r.gw:string())
		assert.are.equal(128, r.gw:prefix())
		assert.are.equal("va", r.dev)
		assert.are.equal(254, r.table)
		assert.is_nil(r.expires)
	end)

	it("gives the expiry of an IPv6 route in seconds", function()
		local r = ip.routes({ dest_exact = "2001:db8:5::/64" })[1]
		local theirs = ipj("-6 route show 2001:db8:5::/64")[1].expires
		assert.is_true(r.expires > 0 and r.expires <= 600)
		assert.is_true(math.abs(r.expires - theirs) <= 2)
	end)

	it("gives blackhole and unreachable routes without gateway", function()
		local bh = ip.routes({ type = 6 })
		assert.are.same({ "2001:db8:a::/48", "203.0.113.192/27" }, dests(bh))
		for _, r in ipairs(bh) do
			assert.are.equal(200, r.table)
			assert.is_nil(r.gw)
		end
		assert.are.same({ "203.0.113.224/28" }, dests(ip.routes({ type = 7, family = 4 })))
	end)

	local filters = {
		{ "table", { table = 100 }, { "2001:db8:9::/48", "203.0.113.128/26", "203.0.113.160/27" } },
		{ "table and family", { table = 100, family = 6 }, { "2001:db8:9::/48" } },
		{ "family 4 of table 200", { table = 200, family = 4 }, { "203.0.113.192/27" } },
		{ "protocol", { proto = 4, table = 100 }, { "203.0.113.128/26" } },
		{ "scope", { scope = 253, table = 100 }, { "203.0.113.160/27" } },
		{ "gateway", { gw = "192.0.2.2" }, { "203.0.113.0/25" } },
		{ "gateway prefix", { gw = "192.0.2.0/30" }, { "203.0.113.0/25", "203.0.113.0/25" } },
		{ "preferred source", { src = "198.51.100.1", table = 100 }, { "203.0.113.160/27" } },
		{ "destination within", { dest = "203.0.113.128/25" },
			{ "203.0.113.128/26", "203.0.113.160/27", "203.0.113.192/27", "203.0.113.224/28" } },
		{ "exact destination", { dest_exact = "203.0.113.128/26" }, { "203.0.113.128/26" } },
		{ "exact default route", { dest_exact = "0.0.0.0/0" }, { "0.0.0.0/0" } },
		{ "source prefix", { from_exact = "2001:db8:8::/64" }, { "2001:db8:7::/64" } },
		{ "output interface", { oif = "br0", table = 100 },
			{ "2001:db8:9::/48", "203.0.113.128/26", "203.0.113.160/27" } },
		{ "output interface va", { oif = "va", table = 100 }, {} },
		{ "an output interface that does not exist", { oif = "nosuch0" }, {} },
		{ "an input interface that does not exist", { iif = "nosuch0" }, {} },
		{ "unparsable text is ignored", { table = 200, dest = "nonsense" }, { "2001:db8:a::/48", "203.0.113.192/27" } },
		{ "nothing matches", { table = 100, gw = "192.0.2.99" }, {} },
		{ "a table number no route has", { table = -1 }, {} },
	}
	for _, f in ipairs(filters) do
		it("filters by " .. f[1], function()
			assert.are.same(f[3], dests(ip.routes(f[2])))
		end)
	end

	it("treats a filter that is no table as none", function()
		assert.are.equal(#ip.routes(), #ip.routes("x"))
	end)

	it("calls a callback once per route and returns nothing", function()
		local seen = {}
		assert.are.equal(0, select("#", ip.routes({ table = 100 }, function(r)
			seen[#seen + 1] = r
		end)))
		assert.are.same(dests(ip.routes({ table = 100 })), dests(seen))
	end)

	it("lets a callback run other queries", function()
		local links = {}
		ip.routes({ table = 100 }, function(r)
			links[#links + 1] = ip.link(r.dev).name
			assert.is_true(#ip.neighbors() > 0)
		end)
		assert.are.same({ "br0", "br0", "br0" }, sorted(links))
	end)
end)

describe("route", function()
	local lookups = {
		{ "203.0.113.5" },
		{ "203.0.113.130" },
		{ "192.0.2.77" },
		{ "8.8.8.8" },
		{ "2001:db8:5::1" },
		{ "2001:db8:7::1", "2001:db8:8::1" },
		{ "2001:db8:7::1" },
	}
	for _, l in ipairs(lookups) do
		it("finds the kernel's route to " .. table.concat(l, " from "), function()
			local theirs = ipj("route get " .. l[1] .. (l[2] and " from " .. l[2] or ""))[1]
			local r = ip.route(l[1], l[2])
			assert.are.equal(l[1], r.dest:string())
			assert.are.equal(theirs.dev, r.dev)
			assert.are.equal(theirs.gateway, r.gw and r.gw:string())
			assert.are.equal(theirs.prefsrc, r.src and r.src:string())
		end)
	end

	it("takes address objects", function()
		assert.are.equal("va", ip.route(ip.new("203.0.113.5")).dev)
	end)

	it("gives nothing when the kernel has no route", function()
		assert.are.same({}, ipj("route get 203.0.113.230"))
		assert.are.equal(0, select("#", ip.route("203.0.113.230")))
		-- the blackhole table is not consulted: the default route answers
		assert.are.equal("2001:db8:1::fe", ip.route("2001:db8:a::1").gw:string())
	end)

	local bad = {
		{ { "nonsense" }, "Invalid destination" },
		{ { "00:11:22:33:44:55" }, "Invalid destination" },
		{ {}, "Invalid destination" },
		{ { "203.0.113.5", "nonsense" }, "Invalid source" },
		{ { "203.0.113.5", "2001:db8:1::1" }, "Different source/destination family" },
	}
	for _, b in ipairs(bad) do
		it("reports " .. b[2], function()
			local r = { ip.route(b[1][1], b[1][2]) }
			assert.are.same({ nil, -1, b[2] }, { r[1], r[2], r[3] })
		end)
	end
end)

describe("neighbors", function()
	local function ip_neighbours()
		local keys = {}
		for _, n in ipairs(ipj("neigh show nud all")) do
			local state = present(n.state) and n.state or {}
			local listed = false
			for _, s in ipairs(state) do
				if s ~= "NOARP" then
					listed = true
				end
			end
			if listed then
				local s = {}
				for _, x in ipairs(state) do
					s[#s + 1] = x:lower()
				end
				table.sort(s)
				keys[#keys + 1] = table.concat({ n.dst, n.dev, n.lladdr and n.lladdr:upper() or "-",
					table.concat(s, ","), tostring(n.router ~= nil) }, " ")
			end
		end
		return sorted(keys)
	end

	local states = { "incomplete", "reachable", "stale", "delay", "probe", "failed", "noarp", "permanent" }
	local function our_neighbours(list)
		local keys = {}
		for _, n in ipairs(list) do
			local s = {}
			for _, name in ipairs(states) do
				assert.is_boolean(n[name])
				if n[name] then
					s[#s + 1] = name
				end
			end
			table.sort(s)
			keys[#keys + 1] = table.concat({ n.dest:string(), n.dev, n.mac and n.mac:string() or "-",
				table.concat(s, ","), tostring(n.router) }, " ")
		end
		return sorted(keys)
	end

	it("lists every neighbour but noarp ones as ip does", function()
		local list = ip.neighbors()
		assert.are.same(ip_neighbours(), our_neighbours(list))
		for _, n in ipairs(list) do
			assert.is_false(n.noarp)
			assert.is_false(n.proxy)
			assert.are.equal(n.dest:is4() and 4 or 6, n.family)
		end
	end)

	local filters = {
		{ "family", { family = 6 }, { "2001:db8:1::10", "2001:db8:2::20" } },
		{ "interface", { dev = "br0" }, { "198.51.100.20", "2001:db8:2::20" } },
		{ "destination", { dest = "192.0.2.8/30" }, { "192.0.2.10", "192.0.2.11" } },
		{ "MAC", { mac = "2:0:0:0:1:a" }, { "2001:db8:1::10" } },
		{ "a noarp address", { dest = "192.0.2.13" }, {} },
		{ "an interface that does not exist", { dev = "nosuch0" }, {} },
	}
	for _, f in ipairs(filters) do
		it("filters by " .. f[1], function()
			assert.are.same(f[3], dests(ip.neighbors(f[2])))
		end)
	end

	it("reports states and the router flag", function()
		local r = ip.neighbors({ dest = "2001:db8:1::10" })[1]
		assert.is_true(r.router and r.permanent)
		assert.are.equal("02:00:00:00:01:0A", r.mac:string())
		local s = ip.neighbors({ dest = "192.0.2.11" })[1]
		assert.is_true(s.stale)
		assert.is_false(s.router or s.reachable or s.permanent)
	end)

	it("calls a callback once per neighbour", function()
		local n = 0
		ip.neighbors({ family = 4 }, function(e)
			assert.are.equal(4, e.family)
			n = n + 1
		end)
		assert.are.equal(#ip.neighbors({ family = 4 }), n)
	end)
end)

describe("link", function()
	local function sysfs(dev, name)
		local f = assert(io.open("/sys/class/net/" .. dev .. "/" .. name))
		local v = f:read("*l")
		f:close()
		return v
	end

	for _, dev in ipairs({ "lo", "va", "vb", "br0", "vc", "vd" }) do
		it("describes " .. dev .. " as ip does", function()
			local theirs = ipj("-d link show dev " .. dev)[1]
			local l = ip.link(dev)
			assert.are.equal(dev, l.name)
			assert.are.equal(theirs.operstate == "UP" or theirs.operstate == "UNKNOWN", l.up)
			assert.are.equal(tonumber(sysfs(dev, "type")), l.type)
			assert.are.equal(theirs.mtu, l.mtu)
			assert.are.equal(theirs.txqlen, l.qlen)
			assert.are.equal(theirs.master, l.master)
			assert.are.equal(theirs.address:upper(), l.mac:string())
		end)
	end

	it("reports a port that is up without carrier as down", function()
		local theirs = ipj("link show dev vc")[1]
		local admin_up = false
		for _, f in ipairs(theirs.flags) do
			admin_up = admin_up or f == "UP"
		end
		assert.is_true(admin_up)
		assert.is_false(ip.link("vc").up)
		assert.are.equal(77, ip.link("vc").qlen)
	end)

	it("gives an empty table for an unknown interface", function()
		assert.are.same({}, ip.link("nosuch0"))
		assert.has_error(function()
			ip.link()
		end)
	end)
end)

describe("a dump of 10000 routes", function()
	setup(function()
		local name = os.tmpname()
		local f = assert(io.open(name, "w"))
		for i = 0, 9999 do
			f:write(string.format("route add 10.%d.%d.0/24 via 192.0.2.%d dev va table 300 metric %d\n",
				math.floor(i / 256), i % 256, 2 + i % 3, i % 7))
		end
		f:close()
		assert.is_true(os.execute("env -u LD_PRELOAD ip -batch " .. name) == 0)
		os.remove(name)
	end)

	it("spans many replies and matches ip", function()
		local list = ip.routes({ table = 300 })
		assert.are.equal(10000, #list)
		assert.are.same(ip_keys("table 300", 300), our_keys(list))
		assert.are.same(ip_keys(), our_keys(ip.routes()))
	end)

	it("reads the whole dump after a callback raises, and raises its error", function()
		for _, at in ipairs({ 1, 5000, 10000 }) do
			local n = 0
			local ok, err = pcall(ip.routes, { table = 300 }, function()
				n = n + 1
				if n == at then
					error({ code = at })
				end
			end)
			assert.is_false(ok)
			assert.are.same({ code = at }, err)
			assert.are.equal(at, n)
			-- Nothing of the broken dump is left to confuse the next query.
			assert.are.equal("va", ip.link("va").name)
			assert.are.equal(10000, #ip.routes({ table = 300 }))
		end
	end)

	it("keeps working after many raising callbacks", function()
		for _ = 1, 50 do
			pcall(ip.neighbors, {}, function()
				error("stop")
			end)
		end
		assert.are.equal(10000, #ip.routes({ table = 300 }))
	end)
end)
