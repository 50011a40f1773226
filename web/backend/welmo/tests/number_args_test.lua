package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local welmo = require "welmo"

-- Numbers that do not fit the system's argument are refused, never cut
-- down to another value (kill(pid, 2^32 + 15) would send SIGTERM).
describe("welmo number arguments", function()
	local int = "supported values: -2147483648 to 2147483647"
	local id = "supported values: -1 to 4294967295"
	local wide = "supported values: %-%d+ to %d+"
	local nan = 0 / 0

	it("outside their range raise an argument error", function()
		local f = assert(welmo.open("/dev/null"))
		local s = assert(welmo.socket("inet", "dgram"))
		local cases = {
			{ "kill", function() return welmo.kill(welmo.getpid(), 4294967311) end, 2, int },
			{ "kill", function() return welmo.kill(2 ^ 40, 0) end, 1, int },
			{ "nice", function() return welmo.nice(2 ^ 40) end, 1, int },
			{ "nice", function() return welmo.nice(nan) end, 1, int },
			{ "nice", function() return welmo.nice(-2 ^ 31 - 1) end, 1, int },
			{ "signal", function() return welmo.signal(2 ^ 32 + 15, "ign") end, 1, int },
			{ "wait", function() return welmo.wait(2 ^ 32 - 1, "nohang") end, 1, int },
			{ "strerror", function() return welmo.strerror(2 ^ 32 + 2) end, 1, int },
			{ "open", function() return welmo.open("/dev/null", 2 ^ 32) end, 2, int },
			{ "setuid", function() return welmo.setuid(2 ^ 32) end, 1, id },
			{ "getpw", function() return welmo.getpw(2 ^ 32) end, 1, id },
			{ "getgr", function() return welmo.getgr(-2) end, 1, id },
			{ "getprotobynumber", function() return welmo.getprotobynumber(2 ^ 32 + 6) end, 1, int },
			{ "poll_flags", function() return welmo.poll_flags(2 ^ 32 + 1) end, 1, int },
			{ "nanosleep", function() return welmo.nanosleep(1e300) end, 1, wide },
			{ "read", function() return f:read(2 ^ 64) end, 1, wide },
			{ "seek", function() return f:seek(-1e300, "cur") end, 1, wide },
			{ "listen", function() return s:listen(2 ^ 31) end, 1, int },
			{ "setsockopt", function() return s:setsockopt("socket", "rcvbuf", 2 ^ 32 + 1) end, 3, int },
			{ "getaddrinfo", function() return welmo.getaddrinfo("127.0.0.1", "inet", 65536 + 80) end, 3,
				"supported values: 0 to 65535" },
		}
		local function plain(text) return (text:gsub("[%(%)%.%%%+%-%*%?%[%]%^%$]", "%%%0")) end
		for _, c in ipairs(cases) do
			local ok, err = pcall(c[2])
			local want = "bad argument #" .. c[3] .. " to '" .. c[1] .. "' %("
				.. (c[4] == wide and wide or plain(c[4])) .. "%)"
			assert(not ok and tostring(err):match(want), c[1] .. ": " .. tostring(err))
		end
		f:close()
		s:close()
	end)

	it("within their range, fractions dropped, still work", function()
		assert.is_true(welmo.kill(welmo.getpid(), 0.5))
		assert.is_true(welmo.kill(welmo.getpid(), 2147483647 - 2147483647))
		assert.equal("string", type(welmo.strerror(2147483647)))
		assert.equal("number", type(welmo.nice(0)))
		assert.equal(6, welmo.getprotobynumber(6.9).proto)
		assert.equal(0, welmo.getpw(0).uid)
	end)
end)
