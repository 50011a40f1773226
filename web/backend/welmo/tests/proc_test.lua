package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local helper = require "helper"
local welmo = require "welmo"
require "welmo.util"
local const = welmo.const

describe("welmo processes", function()
	it("reports how children ended", function()
		local pid = helper.child(function() return true end)
		assert.same({ pid, "exited", 0 }, { welmo.wait(pid) })
		pid = helper.child(function() welmo.exec("/bin/sh", "-c", "exit 7") end)
		assert.same({ pid, "exited", 7 }, { welmo.waitpid(pid) })
		pid = helper.child(function() welmo.kill(welmo.getpid(), const.SIGKILL) end)
		assert.same({ pid, "signaled", const.SIGKILL }, { welmo.wait() })
	end)

	it("waits without hanging, for stopped children too", function()
		local pid = helper.child(function() welmo.exec("/bin/sleep", "30") end)
		assert.is_false(welmo.wait(pid, "nohang"))
		assert.is_true(welmo.kill(pid, const.SIGSTOP))
		assert.same({ pid, "stopped", const.SIGSTOP }, { welmo.wait(pid, "untraced") })
		assert.is_true(welmo.kill(pid, const.SIGCONT))
		assert.same({ pid, "continued", const.SIGCONT }, { welmo.wait(pid, "continued") })
		assert.is_true(welmo.kill(pid))
		assert.same({ pid, "signaled", const.SIGTERM }, { welmo.wait(pid) })
		local r, code = welmo.wait(pid)
		assert.is_nil(r)
		assert.equal(const.ECHILD, code)
		assert.has_error(function() welmo.wait(-1, "hang") end,
			"bad argument #2 to 'wait' (supported values: nohang, untraced, continued)")
		local ok, err = welmo.kill(999999, 0)
		assert.is_nil(ok)
		assert.equal(const.ESRCH, err)
	end)

	-- Runs fn in a child whose standard output goes into a pipe; returns
	-- what it printed and its exit code.
	local function output_of(fn)
		local r, w = welmo.pipe()
		local pid = helper.child(function()
			r:close()
			welmo.dup(w, welmo.stdout)
			w:close()
			return fn()
		end)
		w:close()
		local out = r:readall()
		r:close()
		local _, how, code = welmo.wait(pid)
		return out, how, code
	end

	it("runs programs with their arguments and environment", function()
		assert.same({ "/bin/echo|a b|c\n", "exited", 0 },
			{ output_of(function() welmo.exec("/bin/sh", "-c", 'echo "$0|$1|$2"', "/bin/echo", "a b", "c") end) })
		assert.same({ "sh|x\n", "exited", 0 },
			{ output_of(function() welmo.execp("sh", "-c", 'echo "$0|$1"', "sh", "x") end) })
		-- arguments beyond the environment are ignored
		local out = output_of(function()
			welmo.exece("/usr/bin/env", {}, { ONE = "1", TWO = "a=b" }, "extra", "more")
		end)
		local lines = {}
		for l in out:gmatch("[^\n]+") do lines[#lines + 1] = l end
		table.sort(lines)
		assert.same({ "ONE=1", "TWO=a=b" }, lines)
		assert.same({ "x y\n", "exited", 0 },
			{ output_of(function() welmo.exece("/bin/sh", { "-c", 'echo "$0 $1"', "x", "y" }, {}) end) })
		-- the program's path is its argument 0
		local cmdline = output_of(function()
			welmo.exece("/bin/sh", { "-c", "tr '\\0' ' ' < /proc/$$/cmdline" }, {})
		end)
		assert.equal("/bin/sh -c ", cmdline:sub(1, 11))
		-- failures return; they do not raise
		local r, code = welmo.exec("/nonexistent/program")
		assert.is_nil(r)
		assert.equal(const.ENOENT, code)
		r, code = welmo.execp("no-such-program-anywhere")
		assert.is_nil(r)
		assert.equal(const.ENOENT, code)
	end)

	it("refuses arguments that are not strings", function()
		assert.has_error(function() welmo.exec("/bin/true", 1) end, "bad argument #2 to 'exec' (invalid argument)")
		assert.has_error(function() welmo.exec({}) end, "bad argument #1 to 'exec' (invalid argument)")
		assert.has_error(function() welmo.exece("/bin/true", { {} }, {}) end)
		assert.has_error(function() welmo.exece("/bin/true", {}, { X = 1 }) end,
			"bad argument #3 to 'exece' (invalid environment)")
		assert.has_error(function() welmo.exece("/bin/true", {}, { "x" }) end,
			"bad argument #3 to 'exece' (invalid environment)")
		assert.has_error(function() welmo.exece("/bin/true", {}) end,
			"bad argument #3 to 'exece' (invalid environment)")
		assert.has_error(function() welmo.exece("/bin/true", "-c", {}) end,
			"bad argument #2 to 'exece' (invalid argument)")
	end)

	it("gives the ids of this process", function()
		assert.equal(tonumber(helper.line("echo $PPID")), welmo.getpid())
		local stat = helper.read("/proc/self/stat")
		assert.is_number(welmo.getppid())
		assert.equal(tonumber(helper.line("id -u")), welmo.getuid())
		assert.equal(tonumber(helper.line("id -g")), welmo.getgid())
		assert.truthy(stat)
	end)

	it("changes identity, session and niceness in a child", function()
		local r, w = welmo.pipe()
		local pid = helper.child(function()
			r:close()
			local sid = welmo.setsid()
			local n = welmo.nice(3)
			assert(welmo.setgid("nogroup"))
			assert(welmo.setuid("nobody"))
			w:write(string.format("%d %d %d %d %d", sid, welmo.getpid(), n, welmo.getuid(), welmo.getgid()))
			local again = welmo.setuid(0)
			return again == nil
		end)
		w:close()
		local out = r:readall()
		local _, how, code = welmo.wait(pid)
		assert.equal("exited", how)
		assert.equal(0, code)
		local sid, cpid, n, uid, gid = out:match("^(%d+) (%d+) (%d+) (%d+) (%d+)$")
		assert.equal(sid, cpid)
		assert.equal(pid, tonumber(cpid))
		assert.equal(tonumber(helper.line("nice")) + 3, tonumber(n))
		assert.equal(helper.line("id -u nobody"), uid)
		assert.equal(helper.line("getent group nogroup | cut -d: -f3"), gid)
		assert.has_error(function() welmo.setuid("no-such-user-here") end,
			"bad argument #1 to 'setuid' (supported values: <username>, <uid>)")
		assert.has_error(function() welmo.setgid({}) end,
			"bad argument #1 to 'setgid' (supported values: <groupname>, <gid>)")
	end)

	it("ignores and restores signals", function()
		local pid = helper.child(function()
			welmo.signal(const.SIGTERM, "ign")
			welmo.kill(welmo.getpid(), const.SIGTERM)
			welmo.signal(const.SIGUSR1, "ignore")
			welmo.signal(const.SIGUSR1, "default")
			welmo.kill(welmo.getpid(), const.SIGUSR1)
			return true
		end)
		assert.same({ pid, "signaled", const.SIGUSR1 }, { welmo.wait(pid) })
		assert.has_error(function() welmo.signal(const.SIGTERM, "catch") end,
			"bad argument #2 to 'signal' (supported values: ign, dfl)")
		local ok, code = welmo.signal(const.SIGKILL, "ign")
		assert.is_nil(ok)
		assert.equal(const.EINVAL, code)
		-- writes to a broken pipe fail instead of ending the process
		local ignored = helper.read("/proc/self/status"):match("SigIgn:%s*%x*(%x%x%x%x)\n")
		assert.equal(1, math.floor(tonumber(ignored, 16) / 2 ^ (const.SIGPIPE - 1)) % 2)
	end)

	it("changes the working directory and the umask", function()
		local cwd = welmo.getcwd()
		assert.equal(helper.line("pwd -P"), cwd)
		assert.is_true(welmo.chdir("/tmp"))
		assert.equal("/tmp", welmo.getcwd())
		local ok, code = welmo.chdir("/nonexistent")
		assert.is_nil(ok)
		assert.equal(const.ENOENT, code)
		welmo.chdir(cwd)
		local old, old_str = welmo.umask(77)
		assert.same({ 77, "---rwxrwx" }, { welmo.umask("----w--w-") })
		assert.same({ 22, "----w--w-" }, { welmo.umask(old) })
		assert.is_string(old_str)
		assert.has_error(function() welmo.umask() end)
	end)
end)

describe("welmo environment and system", function()
	it("gets, sets and removes variables as children see them", function()
		assert.is_true(welmo.setenv("WELMO_TEST", "v=1 x"))
		assert.equal("v=1 x", welmo.getenv("WELMO_TEST"))
		assert.equal("v=1 x", helper.line("echo \"$WELMO_TEST\""))
		assert.equal("v=1 x", welmo.getenv().WELMO_TEST)
		assert.is_true(welmo.putenv("WELMO_TEST", "2"))
		assert.equal("2", welmo.getenv("WELMO_TEST"))
		assert.is_true(welmo.setenv("WELMO_TEST"))
		assert.is_nil(welmo.getenv("WELMO_TEST"))
		assert.is_nil(welmo.getenv().WELMO_TEST)
		assert.equal(os.getenv("PATH"), welmo.getenv().PATH)
		local n = 0
		for _ in pairs(welmo.getenv()) do n = n + 1 end
		assert.equal(tonumber(helper.line("env | grep -c =")), n)
	end)

	it("describes the system as its tools do", function()
		local u = welmo.uname()
		assert.equal(helper.line("uname -s") .. "|" .. helper.line("uname -n") .. "|" .. helper.line("uname -r")
			.. "|" .. helper.line("uname -v") .. "|" .. helper.line("uname -m"),
			table.concat({ u.sysname, u.nodename, u.release, u.version, u.machine }, "|"))
		local si = welmo.sysinfo()
		local total_kb = tonumber(helper.line("awk '/^MemTotal:/ { print $2 }' /proc/meminfo"))
		assert.equal(total_kb, si.totalram * si.mem_unit / 1024)
		assert.equal(3, #si.loads)
		assert.is_true(si.uptime > 0 and si.procs > 0)
		for _, k in ipairs({ "freeram", "sharedram", "bufferram", "totalswap", "freeswap", "totalhigh", "freehigh" }) do
			assert.is_number(si[k], k)
		end
		local t = welmo.times()
		for _, k in ipairs({ "utime", "stime", "cutime", "cstime" }) do assert.is_number(t[k], k) end
	end)

	it("tells time and sleeps", function()
		local s, us = welmo.gettimeofday()
		assert.is_true(math.abs(s - os.time()) <= 1)
		assert.is_true(us >= 0 and us < 1000000)
		assert.is_true(welmo.nanosleep(0, 1000))
		assert.is_true(welmo.nanosleep())
		local r, code = welmo.nanosleep(0, 2000000000)
		assert.is_nil(r)
		assert.equal(const.EINVAL, code)
	end)
end)
