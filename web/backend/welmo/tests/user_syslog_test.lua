package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local helper = require "helper"
local welmo = require "welmo"

local function split(line)
	local fields = {}
	for f in (line .. ":"):gmatch("([^:]*):") do fields[#fields + 1] = f end
	return fields
end

local function lines(cmd)
	local out = {}
	for l in helper.sh(cmd):gmatch("[^\n]+") do out[#out + 1] = split(l) end
	return out
end

describe("welmo users and groups", function()
	it("lists and finds users as getent does", function()
		local ref = lines("getent passwd")
		local all = welmo.getpw()
		assert.equal(#ref, #all)
		for i, r in ipairs(ref) do
			local u = all[i]
			assert.same(r, { u.name, u.passwd, tostring(u.uid), tostring(u.gid), u.gecos, u.dir, u.shell })
			assert.same(u, welmo.getpw(u.name))
		end
		assert.same(welmo.getpw("root"), welmo.getpw(0))
		assert.is_nil(welmo.getpw("no-such-user-here"))
		assert.is_nil(welmo.getpw(987654))
	end)

	it("lists and finds groups with their members", function()
		local ref = lines("getent group")
		local all = welmo.getgr()
		assert.equal(#ref, #all)
		for i, r in ipairs(ref) do
			local g = all[i]
			assert.same(r, { g.name, g.passwd, tostring(g.gid), table.concat(g.mem, ",") })
		end
		assert.equal(0, welmo.getgr("root").gid)
		assert.equal("root", welmo.getgr(0).name)
		assert.is_nil(welmo.getgr("no-such-group-here"))
	end)

	it("reads shadow entries", function()
		local ref = lines("getent shadow")
		local all = welmo.getsp()
		assert.equal(#ref, #all)
		local function field(n) return n == -1 and "" or tostring(n) end
		for i, r in ipairs(ref) do
			local s = all[i]
			assert.same(r, { s.namp, s.pwdp, field(s.lstchg), field(s.min), field(s.max), field(s.warn),
				field(s.inact), field(s.expire), s.flag == -1 and "" or tostring(s.flag) })
		end
		assert.equal("root", welmo.getsp("root").namp)
		assert.is_nil(welmo.getsp("no-such-user-here"))
	end)

	it("hashes passwords as the system does", function()
		assert.equal(helper.line("openssl passwd -1 -salt abc secret"), welmo.crypt("secret", "$1$abc"))
		assert.equal(helper.line("openssl passwd -5 -salt saltsalt secret"), welmo.crypt("secret", "$5$saltsalt"))
		assert.is_nil(welmo.crypt("secret", "!!"))
		assert.has_error(function() welmo.crypt("secret") end)
	end)
end)

describe("welmo.syslog", function()
	it("sends messages unchanged to the log socket", function()
		-- The chunk gets its own /dev, binds /dev/log and reads what the C
		-- library sends there.
		local out = helper.in_netns("mount -t tmpfs none /dev", [[
			require "welmo"
			local log = assert(welmo.socket("unix", "dgram"))
			assert(log:bind("/dev/log"))
			log:setblocking(false)
			welmo.openlog("welmo-test", "pid", "ndelay")
			welmo.syslog("info", "100% %s %n safe")
			print((log:recv()))
			welmo.setlogmask("err")
			welmo.syslog("warning", "dropped")
			welmo.syslog("crit", "kept")
			print((log:recv()))
			print(log:recv())
			welmo.closelog()
			welmo.openlog()
			welmo.setlogmask("debug")
			welmo.syslog("debug", "plain")
			print((log:recv()))
		]])
		local pid = "%[%d+%]"
		local l = {}
		for line in out:gmatch("[^\n]+") do l[#l + 1] = line end
		assert.matches("^<14>%a%a%a [ %d]%d %d%d:%d%d:%d%d welmo%-test" .. pid .. ": 100%% %%s %%n safe$", l[1])
		assert.matches("^<10>.* welmo%-test" .. pid .. ": kept$", l[2])
		assert.equal("false\t" .. welmo.const.EAGAIN .. "\t" .. welmo.strerror(welmo.const.EAGAIN), l[3])
		assert.matches("^<15>.* welmo: plain$", l[4])
	end)

	it("refuses unknown words", function()
		assert.has_error(function() welmo.syslog("fatal", "x") end,
			"bad argument #1 to 'syslog' (supported values: emerg, alert, crit, err, warning, notice, info, debug)")
		assert.has_error(function() welmo.openlog("x", "pid", "later") end,
			"bad argument #3 to 'openlog' (supported values: cons, nowait, pid, perror, ndelay, odelay)")
		assert.has_error(function() welmo.setlogmask("all") end)
		assert.is_true(welmo.closelog())
	end)
end)
