-- yuvo.sys against the system of a fresh device: host hints from a real
-- neighbour, /etc/ethers, lease files and host sections (read through the
-- model from a fixture publisher), connections from a fixture file bound
-- over the kernel's table, processes and a password on the device's shadow.
local sh = dofile(debug.getinfo(1, "S").source:match("^@(.*)/") .. "/../../helper.lua").sh

local function write(path, text)
	local fh = assert(io.open(path, "w"))
	fh:write(text)
	fh:close()
end

describe("yuvo.sys in a device", function()
	local build = os.getenv("BUILD_DIR")
	local dir = "/tmp/yuvo-sys"
	local sys, util, jsonc, lanmac, ownmac
	local pids = {}

	setup(function()
		os.execute("mkdir -p " .. dir .. "/acl /tmp/hosts")
		util = require("yuvo.util")
		jsonc = require("yuvo.jsonc")
		sys = require("yuvo.sys")

		os.execute("ip link set eth0 up && ip addr add 192.0.2.1/24 dev eth0 && " ..
			"ip addr add 2001:db8::1/64 dev eth0 nodad")
		lanmac = sh("sim-host lan ip -o link show eth0 2>/dev/null"):match("link/ether (%x%x:%x%x:%x%x:%x%x:%x%x:%x%x)"):upper()
		ownmac = sh("cat /sys/class/net/eth0/address"):upper()
		os.execute("ping -c 1 -W 5 192.0.2.2 >/dev/null 2>&1 || ping -c 1 -W 5 192.0.2.2 >/dev/null")

		write("/etc/ethers", table.concat({
			lanmac:lower() .. " lanhost",
			"02-00-00-00-00-05 192.0.2.5",
			"zz:zz:zz:zz:zz:zz bogus",
			"# a comment",
		}, "\n") .. "\n")
		write(dir .. "/dhcp.leases", table.concat({
			"1900000000 02:00:00:00:00:08 192.0.2.8 leased8 01:02:00:00:00:00:08",
			"1900000000 02:00:00:00:00:09 192.0.2.9 * *",
		}, "\n") .. "\n")
		write("/tmp/hosts/telsid", table.concat({
			"2001:db8::a\ttv6",
			"# br-lan 000100012a3b4c5d02000000000a 1 tv6 1900000000 1 128 2001:db8::a/128 ",
			"# br-lan 02000000000b ipv4 - 1900000000 1 32 192.0.2.11/32 ",
			"# br-lan 0001000102000000000d 2 short 1900000000 1 128 2001:db8::d/128 ",
		}, "\n") .. "\n")

		local function reply(name, value)
			write(dir .. "/" .. name, jsonc.stringify(value))
		end
		reply("dalk.get.dnsmasq.json", {values = {
			cfg01 = {[".name"] = "cfg01", [".type"] = "dnsmasq", [".index"] = 0, leasefile = dir .. "/dhcp.leases"},
			cfg02 = {[".name"] = "cfg02", [".type"] = "dnsmasq", [".index"] = 1, leasefile = dir .. "/missing"},
		}})
		reply("dalk.get.telsid.json", {values = {
			telsid = {[".name"] = "telsid", [".type"] = "telsid", [".index"] = 2, leasefile = "/tmp/hosts/telsid"},
		}})
		reply("dalk.get.host.json", {values = {
			h1 = {[".name"] = "h1", [".index"] = 3, mac = "02:00:00:00:00:07", ip = "192.0.2.7", name = "static7"},
			h2 = {[".name"] = "h2", [".index"] = 4, mac = {lanmac:lower()}, ip = "192.0.2.22", name = "fromhost"},
			h3 = {[".name"] = "h3", [".index"] = 5, mac = "02:00:00:00:00:0c"},
		}})
		reply("network.rrdns.lookup.json", {["192.0.2.9"] = "rr-nine"})

		local sock = dir .. "/vesk.sock"
		pids[#pids + 1] = sh(string.format("veskd -s %s -A %s/acl >/dev/null 2>&1 & echo $!", sock, dir))
		os.execute("for i in $(seq 100); do [ -S " .. sock .. " ] && break; sleep 0.05; done")
		pids[#pids + 1] = sh(string.format("%s/web/backend/lua/yuvo/yuvo-test-rpc %s %s >%s/pub 2>&1 & echo $!",
			build, sock, dir, dir))
		os.execute("for i in $(seq 100); do grep -q ready " .. dir .. "/pub && break; sleep 0.05; done")
		-- the one connection of the process goes to the private bus
		util.vesk(nil, nil, nil, sock)
	end)

	teardown(function()
		os.execute("kill " .. table.concat(pids, " "))
	end)

	it("ties addresses and names to hosts", function()
		local hosts = sys.net.host_hints()
		local cases = {
			-- the host section overrides the neighbour's address and the ethers name
			{lanmac, {ipv4 = "192.0.2.22", name = "fromhost"}},
			{"02:00:00:00:00:05", {ipv4 = "192.0.2.5"}},
			{"02:00:00:00:00:07", {ipv4 = "192.0.2.7", name = "static7"}},
			{"02:00:00:00:00:08", {ipv4 = "192.0.2.8", name = "leased8"}},
			-- no name in the lease, one from the reverse lookup
			{"02:00:00:00:00:09", {ipv4 = "192.0.2.9", name = "rr-nine"}},
			{"02:00:00:00:00:0A", {ipv6 = "2001:db8::a", name = "tv6"}},
			{"02:00:00:00:00:0B", {ipv4 = "192.0.2.11"}},
		}
		for _, c in ipairs(cases) do
			local h = hosts[c[1]]
			assert.is_table(h, c[1])
			assert.are.same(c[2], {ipv4 = h.ipv4, ipv6 = c[2].ipv6 and h.ipv6, name = h.name}, c[1])
		end
		assert.are.equal("192.0.2.1", hosts[ownmac].ipv4)
		-- known by the MAC alone, or with a DUID of another form: no hint
		assert.is_nil(hosts["02:00:00:00:00:0C"])
		assert.is_nil(hosts["02:00:00:00:00:0D"])

		local calls = sh("grep '^network.rrdns.lookup' " .. dir .. "/calls | tail -n 1")
		local msg = jsonc.parse(calls:match("^%S+ (.*)$"))
		assert.are.same({250, 1000}, {msg.timeout, msg.limit})
		assert.is_truthy(util.contains(msg.addrs, "192.0.2.9"))

		local seen = {}
		sys.net.host_hints(function(mac, v4, v6, name)
			seen[#seen + 1] = mac
			assert.are.same({hosts[mac].ipv4, hosts[mac].ipv6, hosts[mac].name}, {v4, v6, name})
		end)
		assert.are.same(util.keys(hosts), seen)
	end)

	it("gives MAC, IPv4 and IPv6 hints", function()
		local macs = {}
		for _, e in ipairs(sys.net.mac_hints()) do
			macs[e[1]] = e[2]
		end
		assert.are.equal("fromhost", macs[lanmac])
		assert.are.equal("192.0.2.5", macs["02:00:00:00:00:05"])
		assert.is_nil(macs["02:00:00:00:00:0C"])

		local v4 = {}
		sys.net.ipv4_hints(function(addr, name) v4[addr] = name end)
		assert.are.equal(lanmac, v4["192.0.2.2"])
		assert.are.equal("fromhost", v4["192.0.2.22"])
		assert.are.equal("rr-nine", v4["192.0.2.9"])
		assert.are.equal("02:00:00:00:00:0B", v4["192.0.2.11"])

		local v6 = {}
		for _, e in ipairs(sys.net.ipv6_hints()) do
			v6[e[1]] = e[2]
		end
		assert.are.equal("tv6", v6["2001:db8::a"])
	end)

	it("lists network devices once each", function()
		local devs = sys.net.devices()
		assert.is_truthy(util.contains(devs, "lo"))
		assert.is_truthy(util.contains(devs, "eth0"))
		local seen = {}
		for _, d in ipairs(devs) do
			assert.is_nil(seen[d])
			seen[d] = true
		end
	end)

	it("reads the kernel's connections", function()
		-- a conntrack match makes the kernel track this namespace's traffic
		local acct = os.execute("echo 1 >/proc/sys/net/netfilter/nf_conntrack_acct 2>/dev/null") == 0
		assert.are.equal(0, os.execute("iptables -A OUTPUT -m conntrack --ctstate NEW -j ACCEPT && " ..
			"ip6tables -A OUTPUT -m conntrack --ctstate NEW -j ACCEPT"))
		assert.are.equal(0, os.execute("ping -c 1 -W 5 192.0.2.2 >/dev/null && ping -6 -c 1 -W 5 2001:db8::2 >/dev/null"))
		local v4, v6
		for _, e in ipairs(sys.net.conntrack()) do
			if e.layer4 == "icmp" and e.dst == "192.0.2.2" then
				v4 = e
			elseif e.layer4 == "ipv6-icmp" and e.dst == "2001:db8::2" then
				v6 = e
			end
		end
		assert.is_table(v4)
		-- the reply direction's type comes last and wins
		assert.are.same({"ipv4", "192.0.2.1", "0"}, {v4.layer3, v4.src, v4.type})
		assert.is_table(v6)
		assert.are.same({"ipv6", "2001:db8::1"}, {v6.layer3, v6.src})
		assert.is_number(v4.timeout)
		if acct then
			assert.are.same({168, 2, 208, 2}, {v4.bytes, v4.packets, v6.bytes, v6.packets})
		end
	end)

	it("reads connections from a table in the kernel's format", function()
		write(dir .. "/conntrack", table.concat({
			"ipv4     2 tcp      6 431999 ESTABLISHED src=192.0.2.2 dst=192.0.2.1 sport=40000 dport=22 " ..
				"packets=10 bytes=1000 src=192.0.2.1 dst=192.0.2.2 sport=22 dport=40000 packets=8 bytes=2000 " ..
				"[ASSURED] mark=0 zone=0 use=2",
			"ipv6     10 udp      17 29 src=2001:0db8:0000:0000:0000:0000:0000:0001 dst=2001:db8::2 sport=5353 " ..
				"dport=5353 packets=1 bytes=100 [UNREPLIED] src=2001:db8::2 dst=2001:db8::1 sport=5353 " ..
				"dport=5353 packets=0 bytes=0 mark=5 zone=0 use=2",
			"ipv4     2 tcp      6 100 TIME_WAIT src=192.0.2.3 dst=192.0.2.1 sport=1 dport=2 packets=1 bytes=1",
			"ipv4     2 unknown  200 30 src=192.0.2.4 dst=192.0.2.1 packets=1 bytes=60 mark=0 use=1",
			"not a connection line",
		}, "\n") .. "\n")
		local target = "/proc/" .. require("welmo").getpid() .. "/net/nf_conntrack"
		if os.execute("mount --bind " .. dir .. "/conntrack " .. target .. " 2>/dev/null") ~= 0 then
			pending("the kernel's connection table cannot be replaced by a file here")
			return
		end
		local list = sys.net.conntrack()
		local later = {}
		assert.is_true(sys.net.conntrack(function(e) later[#later + 1] = e end))
		os.execute("umount " .. target)
		assert.are.same(list, later)
		assert.are.equal(3, #list)
		local tcp, udp, other = list[1], list[2], list[3]
		assert.are.same({"ipv4", "tcp", 431999, 3000, 18, "192.0.2.2", "192.0.2.1", "40000", "22", "2"},
			{tcp.layer3, tcp.layer4, tcp.timeout, tcp.bytes, tcp.packets, tcp.src, tcp.dst, tcp.sport, tcp.dport,
				tcp.use})
		assert.are.same({"ipv6", "udp", "2001:db8::1", "2001:db8::2", "5", 100},
			{udp.layer3, udp.layer4, udp.src, udp.dst, udp.mark, udp.bytes})
		assert.are.same({"unknown", "192.0.2.4"}, {other.layer4, other.src})
	end)

	it("names the host and fetches over HTTP", function()
		assert.are.equal("yuvo-test", sys.hostname("yuvo-test"))
		assert.are.equal("yuvo-test", sh("uname -n"))
		assert.are.equal("yuvo-test", sys.hostname(""))

		-- wget does not end with the sanitizer runtimes preloaded
		require("welmo").setenv("LD_PRELOAD")
		os.execute("mkdir -p " .. dir .. "/www")
		write(dir .. "/www/page", "served text\n")
		pids[#pids + 1] = sh("busybox httpd -f -p 127.0.0.1:8080 -h " .. dir .. "/www >/dev/null 2>&1 & echo $!")
		os.execute("for i in $(seq 50); do wget -q -O /dev/null http://127.0.0.1:8080/page && break; sleep 0.1; done")
		assert.are.equal("served text\n", sys.httpget("http://127.0.0.1:8080/page"))
		local pipe = sys.httpget("http://127.0.0.1:8080/page", true)
		assert.are.equal("served text\n", pipe:read("*a"))
		pipe:close()
		assert.are.equal(0, sys.httpget("http://127.0.0.1:8080/page", false, dir .. "/fetched it"))
		assert.are.equal("served text", sh("cat '" .. dir .. "/fetched it'"))
		assert.are_not.equal(0, sys.httpget("http://127.0.0.1:8080/missing", false, dir .. "/none"))
	end)

	it("lists processes", function()
		local pid = tonumber(sh("env -u LD_PRELOAD sleep 7.5 >/dev/null 2>&1 & echo $!"))
		local list = sys.process.list()
		os.execute("kill " .. pid)
		assert.are.same({tostring(pid), "sleep 7.5", "root"}, {list[pid].PID, list[pid].COMMAND, list[pid].USER})
	end)

	it("sets and checks passwords on the device's shadow file", function()
		assert.are.equal(0, sys.user.setpasswd("root", "S3cret pass'\"$x"))
		local hash, entry = sys.user.getpasswd("root")
		assert.matches("^%$", hash)
		assert.are.equal("root", entry.namp)
		assert.is_true(sys.user.checkpasswd("root", "S3cret pass'\"$x"))
		assert.is_false(sys.user.checkpasswd("root", "S3cret pass"))
		assert.is_false(sys.user.checkpasswd("nosuchuser", "x"))

		-- a line break would end the password early; refused, the hash stays
		for _, bad in ipairs({"new\nline", "new\rline", "nul\0byte"}) do
			assert.is_false(sys.user.setpasswd("root", bad))
			assert.are.equal(hash, (sys.user.getpasswd("root")))
		end
		assert.are_not.equal(0, sys.user.setpasswd("nosuchuser", "whatever1"))
	end)
end)
