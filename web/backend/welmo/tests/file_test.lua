package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local helper = require "helper"
local welmo = require "welmo"
local const = welmo.const

describe("welmo file objects", function()
	local dir, old_umask
	setup(function()
		dir = helper.tmpdir()
		old_umask = welmo.umask(22)
	end)
	teardown(function()
		welmo.umask(old_umask)
		helper.rmrf(dir)
	end)

	it("opens with each flag word as the system does", function()
		local path = dir .. "/flags"
		helper.write(path, "0123456789")
		local cases = {
			{ "r", "0123456789", false },
			{ "r+", "xy23456789", true },
			{ "w", "xy", true },
			{ "w+", "xy", true },
			{ "a", "0123456789xy", true },
			{ "a+", "0123456789xy", true },
		}
		for _, c in ipairs(cases) do
			helper.write(path, "0123456789")
			local f = assert(welmo.open(path, c[1]))
			local n, code = f:write("xy")
			if c[3] then
				assert.equal(2, n, c[1])
			else
				assert.is_nil(n, c[1])
				assert.equal(const.EBADF, code)
			end
			assert.is_true(f:close())
			assert.equal(c[2], helper.read(path), c[1])
		end
		local f = assert(welmo.open(path, welmo.open_flags("wronly", "append")))
		f:write("!")
		f:close()
		assert.equal("0123456789xy!", helper.read(path))
	end)

	it("creates files with the given permission", function()
		local cases = { { 600, "rw-------" }, { "640", "rw-r-----" }, { "rw-r--r--", "rw-r--r--" } }
		for i, c in ipairs(cases) do
			local path = dir .. "/perm" .. i
			local f = assert(welmo.open(path, "w", c[1]))
			f:close()
			assert.equal(c[2], welmo.fs.stat(path, "modestr"))
			assert.equal(c[2]:gsub("-", "-"), helper.line("stat -c %A '" .. path .. "'"):sub(2))
		end
		-- the default is 666 less the umask
		local f = assert(welmo.open(dir .. "/default", "w"))
		f:close()
		assert.equal(644, welmo.fs.stat(dir .. "/default", "modedec"))
	end)

	it("refuses unknown flags and permissions", function()
		assert.has_error(function() welmo.open(dir .. "/x", "rw") end,
			"bad argument #2 to 'open' (supported values: r, r+, w, w+, a, a+)")
		assert.has_error(function() welmo.open(dir .. "/x", {}) end,
			"bad argument #2 to 'open' (open flags or string expected)")
		assert.has_error(function() welmo.open_flags("creat", "bogus") end,
			"bad argument #2 to 'open_flags' (supported values: append, creat, excl, nonblock, ndelay, sync, trunc)")
		local perm_error = "supported values: [0-7]?[0-7][0-7][0-7], [-r][-w][-xsS][-r][-w][-xsS][-r][-w][-xtT]"
		for _, p in ipairs({ 800, 12345, "rwxrwxrwz", "rwx", -1, 6.5, "0x1" }) do
			local ok, err = pcall(welmo.open, dir .. "/x", "w", p)
			assert.is_false(ok)
			assert.truthy(err:find(perm_error, 1, true), tostring(p))
		end
	end)

	it("reports failures as nil, the error number and its text", function()
		local f, code, msg = welmo.open(dir .. "/missing/file")
		assert.is_nil(f)
		assert.equal(const.ENOENT, code)
		assert.equal(welmo.strerror(const.ENOENT), msg)
		f, code = welmo.open(dir .. "/flags", welmo.open_flags("creat", "excl", "wronly"))
		assert.is_nil(f)
		assert.equal(const.EEXIST, code)
	end)

	it("reads, seeks and tells", function()
		local path = dir .. "/data"
		helper.write(path, string.rep("x", 10000) .. "tail")
		local f = assert(welmo.open(path))
		assert.equal(8192, #f:read(100000))
		assert.equal(8192, f:tell())
		assert.equal(10000, f:seek(10000))
		assert.equal("ta", f:read(2))
		assert.equal(10003, f:seek(1, "cur"))
		assert.equal("l", f:read(10))
		assert.equal("", f:read(10))
		assert.equal(10000, f:seek(-4, "end"))
		assert.has_error(function() f:seek(0, "middle") end)
		local nope, code = f:seek(-1, "set")
		assert.is_nil(nope)
		assert.equal(const.EINVAL, code)
		f:close()
	end)

	it("writes a part of the string given by offset and length", function()
		local path = dir .. "/part"
		local f = assert(welmo.open(path, "w"))
		assert.equal(3, f:write("abcdef", 2, 3))
		assert.equal(1, f:write("abcdef", 5))
		assert.equal(0, f:write("abc", 10))
		assert.equal(2, f:write("abc", 1, 99))
		f:close()
		assert.equal("cdefbc", helper.read(path))
	end)

	it("gives the stat table of the open file as stat(1) sees it", function()
		local path = dir .. "/data"
		local f = assert(welmo.open(path))
		local st = f:stat()
		local ref = helper.line("stat -c '%s %i %h %u %g %Y %a %F' '" .. path .. "'")
		assert.equal(ref, string.format("%d %d %d %d %d %d %o %s", st.size, st.ino, st.nlink, st.uid,
			st.gid, st.mtime, tonumber(tostring(st.modedec), 8), "regular file"))
		assert.equal("reg", f:stat("type"))
		assert.equal(10004, f:stat("size"))
		assert.is_true(f:sync())
		assert.is_true(f:sync(true))
		f:close()
	end)

	it("locks records against another process", function()
		local path = dir .. "/lock"
		helper.write(path, "")
		local f = assert(welmo.open(path, "r+"))
		assert.is_true(f:lock("lock"))
		-- another process sees the lock: flock(1) does not, lockf-style
		-- locks need a second process of ours
		local pid = helper.child(function()
			local g = welmo.open(path, "r+")
			local ok, code = g:lock("tlock")
			local busy = ok == false and code == const.EAGAIN or ok == nil and code == const.EACCES
			return busy and not g:lock("test")
		end)
		local _, how, status = welmo.wait(pid)
		assert.equal("exited", how)
		assert.equal(0, status)
		assert.is_true(f:lock("ulock"))
		assert.has_error(function() f:lock("share") end)
		f:close()
	end)

	it("closes once; a second close raises", function()
		local f = assert(welmo.open(dir .. "/data"))
		local fd = f:fileno()
		assert.equal("welmo file " .. fd, tostring(f))
		assert.is_true(f:close())
		local ok, err = pcall(f.close, f)
		assert.is_false(ok)
		assert.equal("bad argument #1 to '?' (invalid file object)", err)
		assert.has_error(function() f:close() end, "calling 'close' on bad self (invalid file object)")
		assert.has_error(function() f:read(1) end)
		assert.is_true(welmo.fs.stat("/proc/self/fd/" .. fd) == nil)
	end)

	it("closes the descriptor of a collected object but never 0, 1 and 2", function()
		local fd
		do
			local f = assert(welmo.open(dir .. "/data"))
			fd = f:fileno()
		end
		collectgarbage()
		collectgarbage()
		assert.is_nil((welmo.fs.stat("/proc/self/fd/" .. fd)))
		do
			local copy = assert(welmo.dup(welmo.stdout))
			welmo.dup(welmo.stdin, copy)
			assert.equal(0, welmo.stdin:fileno())
			assert.equal(2, welmo.stderr:fileno())
		end
		collectgarbage()
		assert.is_table(welmo.fs.stat("/proc/self/fd/0"))
		assert.is_table(welmo.fs.stat("/proc/self/fd/1"))
	end)

	it("makes anonymous temporary files and refuses names with a slash", function()
		local name = "welmo-anon-" .. welmo.getpid()
		local f = assert(welmo.mkstemp(name))
		assert.equal("", helper.sh("ls /tmp | grep '^" .. name .. "'"))
		assert.equal(5, f:write("hello"))
		f:seek(0)
		assert.equal("hello", f:read(10))
		assert.equal(0, f:stat("nlink"))
		assert.matches("^/tmp/" .. name:gsub("%-", "%%-") .. "%.%w%w%w%w%w%w %(deleted%)$",
			helper.line("readlink /proc/" .. welmo.getpid() .. "/fd/" .. f:fileno()))
		f:close()
		for _, bad in ipairs({ "../etc/x", "a/b", "/" }) do
			local r, code = welmo.mkstemp(bad)
			assert.is_nil(r, bad)
			assert.equal(const.EINVAL, code)
		end
	end)

	it("accepts io handles and welmo objects as descriptors", function()
		local h = assert(io.open(dir .. "/data"))
		local copy = assert(welmo.dup(h))
		assert.equal("xxxx", copy:read(4))
		copy:close()
		h:close()
		assert.has_error(function() welmo.dup(h) end, "bad argument #1 to 'dup' (invalid file descriptor)")
		assert.has_error(function() welmo.dup(3) end, "bad argument #1 to 'dup' (invalid file descriptor)")
	end)

	it("reports EAGAIN as false on a non-blocking read", function()
		local r, w = welmo.pipe()
		assert.is_true(r:setblocking(false))
		local data, code, msg = r:read(10)
		assert.is_false(data)
		assert.equal(const.EAGAIN, code)
		assert.equal(welmo.strerror(const.EAGAIN), msg)
		w:write("ok")
		assert.equal("ok", r:read(10))
		assert.is_true(r:setblocking(true))
		w:close()
		assert.equal("", r:read(10))
		r:close()
	end)

	it("fails with EPIPE on a pipe without reader instead of ending", function()
		local r, w = welmo.pipe()
		r:close()
		local n, code = w:write("data")
		assert.is_nil(n)
		assert.equal(const.EPIPE, code)
		w:close()
	end)

	it("exposes the metatables so that added methods reach every object", function()
		assert.equal(welmo.meta_file, getmetatable(welmo.stdin))
		assert.equal(welmo.meta_file, welmo.meta_file.__index)
		welmo.meta_file.welmo_test_probe = function(self) return self:fileno() end
		assert.equal(1, welmo.stdout:welmo_test_probe())
		welmo.meta_file.welmo_test_probe = nil
		assert.equal(welmo.const, welmo.const_sock)
		assert.equal(8192, welmo.const.buffersize)
		assert.equal("/", welmo.const.sep)
		assert.equal(":", welmo.const.pathsep)
		assert.equal(0, welmo.version)
		assert.equal(welmo, _G.welmo)
	end)
end)

describe("welmo.sendfile and welmo.splice", function()
	local dir
	setup(function() dir = helper.tmpdir() end)
	teardown(function() helper.rmrf(dir) end)

	it("move data between descriptors inside the kernel", function()
		local path = dir .. "/src"
		helper.write(path, "0123456789")
		local f = assert(welmo.open(path))
		f:seek(2)
		local r, w = welmo.pipe()
		assert.equal(5, welmo.splice(f, w, 5, welmo.splice_flags("move", "more")))
		assert.equal("23456", r:read(100))
		local out = assert(welmo.open(dir .. "/dst", "w"))
		w:write("abc")
		assert.equal(3, welmo.splice(r, out, 100))
		out:close()
		assert.equal("abc", helper.read(dir .. "/dst"))
		-- splice needs a pipe on one side
		local other = assert(welmo.open(dir .. "/other", "w"))
		local n, code = welmo.splice(f, other, 1)
		other:close()
		assert.is_nil(n)
		assert.equal(const.EINVAL, code)
		assert.has_error(function() welmo.splice_flags("fast") end,
			"bad argument #1 to 'splice_flags' (supported values: move, nonblock, more)")
		f:close()
		r:close()
		w:close()
	end)
end)
