package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local helper = require "helper"
local welmo = require "welmo"
require "welmo.util"
local const = welmo.const

-- A listening server, a connected client and the accepted peer.
local function tcp_pair(host, family)
	local server = assert(welmo.bind(host, 0, family, "stream"))
	assert.is_true(server:listen(4))
	local _, port = server:getsockname()
	local client = assert(welmo.connect(host, port, family))
	local peer, addr, peer_port = server:accept()
	return server, client, peer, addr, peer_port
end

describe("welmo sockets", function()
	local dir
	setup(function() dir = helper.tmpdir() end)
	teardown(function() helper.rmrf(dir) end)

	for _, c in ipairs({ { "127.0.0.1", "inet" }, { "::1", "inet6" } }) do
		it("talks TCP over " .. c[2] .. " loopback", function()
			local server, client, peer, addr, peer_port = tcp_pair(c[1], c[2])
			assert.equal(welmo.meta_socket, getmetatable(peer))
			local caddr, cport = client:getsockname()
			assert.equal(c[1], addr)
			assert.equal(caddr, addr)
			assert.equal(cport, peer_port)
			assert.same({ peer:getsockname() }, { client:getpeername() })
			assert.equal(5, client:send("hello"))
			assert.equal("hello", peer:recv(100))
			assert.equal(3, peer:write("abcdef", 1, 3))
			assert.equal("bcd", client:read(100))
			assert.equal(client:fileno(), tonumber(tostring(client):match("^welmo socket (%d+)$")))
			assert.is_true(client:shutdown("write"))
			assert.equal("", peer:recv(10))
			assert.is_true(peer:close())
			assert.equal("", client:recv(10))
			client:close()
			server:close()
		end)
	end

	it("reports refused connections and non-blocking accepts", function()
		local server = assert(welmo.bind("127.0.0.1", 0))
		local _, port = server:getsockname()
		server:close()
		local s, code, msg = welmo.connect("127.0.0.1", port)
		assert.is_nil(s)
		assert.equal(111, code) -- ECONNREFUSED
		assert.equal(welmo.strerror(111), msg)
		server = assert(welmo.bind("127.0.0.1", 0))
		server:listen()
		assert.is_true(server:setblocking(false))
		local peer, err = server:accept()
		assert.is_false(peer)
		assert.equal(const.EAGAIN, err)
		server:close()
		local ok, ecode = welmo.bind("127.0.0.1", port, "inet6")
		assert.is_nil(ok)
		assert.is_number(ecode)
	end)

	it("sends and receives datagrams with their senders", function()
		local a = assert(welmo.bind("127.0.0.1", 0, "inet", "dgram"))
		local b = welmo.socket("inet", "dgram")
		assert.is_true(b:bind("127.0.0.1", 0))
		local _, aport = a:getsockname()
		local _, bport = b:getsockname()
		assert.equal(4, b:sendto("ping!", "127.0.0.1", aport, 0, 4))
		assert.same({ "ping", "127.0.0.1", bport }, { a:recvfrom(100) })
		assert.equal(2, a:sendto("pong", "127.0.0.1", bport, 2))
		assert.same({ "ng", "127.0.0.1", aport }, { b:recvfrom(100) })
		b:setblocking(false)
		local data, code = b:recvfrom(10)
		assert.is_false(data)
		assert.equal(const.EAGAIN, code)
		a:close()
		b:close()
	end)

	it("uses Unix sockets by path", function()
		local path = dir .. "/stream.sock"
		local server = welmo.socket("unix", "stream")
		assert.is_true(server:bind(path))
		assert.equal("sock", welmo.fs.stat(path, "type"))
		assert.is_true(server:listen(1))
		assert.equal(path, server:getsockname())
		local client = welmo.socket("unix", "stream")
		assert.is_true(client:connect(path))
		local peer, addr = server:accept()
		assert.equal("", addr)
		assert.equal(3, client:send("abc"))
		assert.equal("abc", peer:recv())
		peer:close()
		client:close()
		server:close()

		local dpath = dir .. "/dgram.sock"
		local rx = welmo.socket("unix", "dgram")
		assert.is_true(rx:bind(dpath))
		local tx = welmo.socket("unix", "dgram")
		assert.equal(4, tx:sendto("unix", dpath))
		assert.same({ "unix", "" }, { rx:recvfrom(10) })
		rx:close()
		tx:close()

		local s = welmo.socket("unix", "stream")
		assert.has_error(function() s:bind(dir .. "/" .. string.rep("x", 120)) end,
			"bad argument #1 to 'bind' (out of range)")
		local ok, code = s:connect(dir .. "/missing.sock")
		assert.is_nil(ok)
		assert.equal(const.ENOENT, code)
		s:close()
	end)

	it("refuses unknown words and objects", function()
		local cases = {
			{ function() welmo.socket("ipx", "stream") end, "supported values: inet, inet6, unix, packet" },
			{ function() welmo.socket("inet", "seqpacket") end, "supported values: stream, dgram, raw" },
			{ function() welmo.socket("inet", "raw", "tcp") end, "supported values: [empty], icmp, icmpv6" },
			{ function() welmo.bind("127.0.0.1", 0, "unix") end, "supported values: any, inet, inet6" },
			{ function() welmo.connect("127.0.0.1", 1, "any", "raw") end, "supported values: any, stream, dgram" },
			{ function() welmo.meta_socket.recv(welmo.stdin) end, "invalid socket object" },
			{ function() welmo.meta_file.close(welmo.socket("inet", "dgram")) end, "invalid file object" },
		}
		for _, c in ipairs(cases) do
			local ok, err = pcall(c[1])
			assert.is_false(ok)
			assert.truthy(err:find(c[2], 1, true), err)
		end
		local s = welmo.socket("inet", "dgram", "")
		s:close()
		assert.has_error(function() s:close() end)
		local icmp = welmo.socket("inet", "dgram", "icmp")
		if icmp then icmp:close() end
	end)

	it("sets and reads socket options as the kernel keeps them", function()
		local server, client, peer = tcp_pair("127.0.0.1", "inet")
		assert.equal(1, server:getsockopt("socket", "reuseaddr"))
		assert.equal(0, client:getopt("socket", "keepalive"))
		assert.is_true(client:setopt("socket", "keepalive", 1))
		assert.equal(1, client:getopt("socket", "keepalive"))
		assert.is_true(client:setsockopt("socket", "rcvbuf", 65536))
		assert.is_true(client:getsockopt("socket", "rcvbuf") >= 65536)
		assert.is_true(client:setsockopt("socket", "linger", 5))
		assert.equal(5, client:getsockopt("socket", "linger"))
		assert.is_true(client:setsockopt("socket", "linger", 0))
		assert.equal(0, client:getsockopt("socket", "linger"))
		assert.is_true(client:setsockopt("socket", "rcvtimeo", 2, 500000))
		assert.same({ 2, 500000 }, { client:getsockopt("socket", "rcvtimeo") })
		assert.is_true(client:setsockopt("socket", "sndtimeo", 3))
		assert.same({ 3, 0 }, { client:getsockopt("socket", "sndtimeo") })
		assert.equal(0, client:getsockopt("socket", "error"))
		assert.is_true(client:setsockopt("tcp", "nodelay", 1))
		assert.equal(1, client:getsockopt("tcp", "nodelay"))
		assert.is_true(client:setsockopt("socket", "bindtodevice", "lo"))
		assert.equal("lo", client:getsockopt("socket", "bindtodevice"))
		assert.has_error(function() client:setsockopt("socket", "bindtodevice", string.rep("x", 16)) end,
			"bad argument #3 to 'setsockopt' (invalid interface name)")
		assert.has_error(function() client:getsockopt("udp", "cork") end,
			"bad argument #1 to 'getsockopt' (supported values: socket, tcp, ip, ipv6)")
		assert.has_error(function() client:getsockopt("tcp", "maxseg") end,
			"bad argument #2 to 'getsockopt' (supported values: cork, nodelay)")
		assert.has_error(function() client:getsockopt("ip", "tos") end)
		assert.has_error(function() client:getsockopt("socket", "acceptconn") end)
		peer:close()
		client:close()
		server:close()

		local u = welmo.socket("inet", "dgram")
		assert.is_true(u:setsockopt("ip", "multicast_ttl", 4))
		assert.equal(4, u:getsockopt("ip", "multicast_ttl"))
		assert.is_true(u:setsockopt("ip", "multicast_if", "0.0.0.0", "127.0.0.1"))
		assert.same({ "0.0.0.0", "127.0.0.1" }, { u:getsockopt("ip", "multicast_if") })
		assert.is_true(u:setsockopt("socket", "broadcast", 1))
		assert.equal(1, u:getsockopt("socket", "broadcast"))
		local bad, code = u:setsockopt("ip", "add_membership", "not-an-address")
		assert.is_nil(bad)
		assert.equal(const.EINVAL, code)
		u:close()
		local u6 = welmo.socket("inet6", "dgram")
		assert.is_true(u6:setsockopt("ipv6", "v6only", 1))
		assert.equal(1, u6:getsockopt("ipv6", "v6only"))
		assert.is_true(u6:setsockopt("ipv6", "multicast_hops", 7))
		assert.equal(7, u6:getsockopt("ipv6", "multicast_hops"))
		assert.is_true(u6:setsockopt("ipv6", "multicast_if", "::", 1))
		assert.equal(1, u6:getsockopt("ipv6", "multicast_if"))
		u6:close()
	end)
end)

describe("welmo.poll", function()
	it("reports readiness of descriptors", function()
		local r, w = welmo.pipe()
		local POLLIN, POLLOUT = welmo.poll_flags("in"), welmo.poll_flags("out")
		local list = { { fd = r, events = POLLIN }, { fd = w, events = POLLOUT } }
		local n, same = welmo.poll(list, 0)
		assert.equal(1, n)
		assert.equal(list, same)
		assert.equal(0, list[1].revents)
		assert.equal(POLLOUT, list[2].revents)
		w:write("x")
		assert.equal(2, welmo.poll(list, -1))
		assert.same({ ["in"] = true }, welmo.poll_flags(list[1].revents))
		w:close()
		list[2] = nil
		welmo.poll(list, 0)
		assert.is_true(welmo.poll_flags(list[1].revents).hup)
		r:read(1)
		r:close()
		-- io handles count as descriptors too
		local h = io.open("/dev/null")
		assert.equal(1, welmo.poll({ { fd = h, events = POLLIN } }, 0))
		h:close()
	end)

	it("times out with false and sleeps on an empty list", function()
		local r, w = welmo.pipe()
		assert.is_false(welmo.poll({ { fd = r, events = welmo.poll_flags("in", "pri") } }, 10))
		assert.equal(0, welmo.poll({}, 1))
		assert.equal(0, welmo.poll(nil, 1))
		assert.equal(0, welmo.poll())
		r:close()
		w:close()
	end)

	it("waits for data with a time-out too large for an int, or infinite", function()
		for _, timeout in ipairs({ 1 / 0, 2 ^ 40, 3e9 }) do
			local r, w = welmo.pipe()
			local pid = helper.child(function()
				r:close()
				welmo.nanosleep(0, 20000000)
				return w:write("x") == 1
			end)
			w:close()
			local list = { { fd = r, events = welmo.poll_flags("in") } }
			assert.equal(1, welmo.poll(list, timeout), tostring(timeout))
			assert.equal("x", r:read(1))
			assert.same({ pid, "exited", 0 }, { welmo.wait(pid) })
			r:close()
		end
	end)

	it("refuses malformed lists and unknown flags", function()
		local r, w = welmo.pipe()
		local cases = {
			{ { 1 }, "invalid datastructure" },
			{ { { fd = r } }, "invalid datastructure" },
			{ { { fd = 0, events = 1 } }, "invalid fd in datastructure" },
			{ { { events = 1 } }, "invalid fd in datastructure" },
			{ "x", "invalid datastructure" },
		}
		for _, c in ipairs(cases) do
			local ok, err = pcall(welmo.poll, c[1], 0)
			assert.is_false(ok)
			assert.equal("bad argument #1 to '?' (" .. c[2] .. ")", err)
		end
		assert.has_error(function() welmo.poll_flags("in", "rdhup") end,
			"bad argument #2 to 'poll_flags' (supported values: in, pri, out, err, hup, nval)")
		assert.equal(63, welmo.poll_flags("in", "pri", "out", "err", "hup", "nval"))
		r:close()
		w:close()
	end)
end)
