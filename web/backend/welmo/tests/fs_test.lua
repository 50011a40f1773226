package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local helper = require "helper"
local welmo = require "welmo"
local fs = welmo.fs
local const = welmo.const

describe("welmo.fs queries", function()
	local dir
	setup(function()
		dir = helper.tmpdir()
		helper.write(dir .. "/file", "content")
		os.execute("ln -s file '" .. dir .. "/link' && mkfifo '" .. dir .. "/fifo'")
	end)
	teardown(function() helper.rmrf(dir) end)

	it("stats every type as stat(1) does", function()
		local cases = {
			{ dir .. "/file", "reg" }, { dir, "dir" }, { dir .. "/fifo", "fifo" },
			{ "/dev/null", "chr" }, { "/etc", "dir" },
		}
		for _, c in ipairs(cases) do
			local st = fs.stat(c[1])
			local ref = helper.line("stat -c '%d %i %h %u %g %t:%T %s %X %Y %Z %B %b %a %A' '" .. c[1] .. "'")
			local major, minor = math.floor(st.rdev / 256) % 4096, st.rdev % 256
			assert.equal(ref, string.format("%d %d %d %d %d %x:%x %d %d %d %d 512 %d %o %s%s",
				st.dev, st.ino, st.nlink, st.uid, st.gid, major, minor, st.size, st.atime, st.mtime,
				st.ctime, st.blocks, tonumber(tostring(st.modedec), 8), ref:match(" (.)%S+$"), st.modestr))
			assert.equal(c[2], st.type, c[1])
			assert.equal(c[2], fs.stat(c[1], "type"))
		end
		assert.equal("dir", fs.stat("/etc", "type"))
		assert.is_table(fs.stat("/etc", true))
		assert.is_nil(fs.stat("/etc", "nosuchfield"))
		assert.equal("reg", fs.stat(dir .. "/link", "type"))
		assert.equal("lnk", fs.lstat(dir .. "/link", "type"))
		assert.equal("lnk", fs.lstat(dir .. "/link").type)
		assert.equal(4096, fs.stat(dir, "blksize"))
	end)

	it("prints permissions with set-id and sticky bits", function()
		local path = dir .. "/modes"
		helper.write(path, "")
		local cases = {
			{ "4755", 4755, "rwsr-xr-x" }, { "4644", 4644, "rwSr--r--" }, { "2750", 2750, "rwxr-s---" },
			{ "2740", 2740, "rwxr-S---" }, { "1777", 1777, "rwxrwxrwt" }, { "1776", 1776, "rwxrwxrwT" },
			{ "0", 0, "---------" }, { "7777", 7777, "rwsrwsrwt" },
		}
		for _, c in ipairs(cases) do
			os.execute("chmod " .. c[1] .. " '" .. path .. "'")
			assert.equal(c[2], fs.stat(path, "modedec"))
			assert.equal(c[3], fs.stat(path, "modestr"))
			-- the printed form is accepted back and gives the same bits
			assert.is_true(fs.chmod(path, "---------"))
			assert.is_true(fs.chmod(path, c[3]))
			assert.equal(c[1]:gsub("^0$", "0"), helper.line("stat -c %a '" .. path .. "'"))
		end
	end)

	it("reports file-system figures as statvfs does", function()
		local sv = fs.statvfs(dir)
		local ref = helper.line("stat -f -c '%S %b %f %a %c %d %l' '" .. dir .. "'")
		local got = string.format("%d %d %d %d %d %d %d", sv.frsize, sv.blocks, sv.bfree, sv.bavail,
			sv.files, sv.ffree, sv.namemax)
		-- free counts move while other tests write; the fixed figures must match
		assert.equal(ref:match("^(%d+ %d+)"), got:match("^(%d+ %d+)"))
		assert.equal(ref:match("(%d+ %d+)$"):match("%d+$"), got:match("%d+$"))
		assert.is_number(fs.statvfs().bsize)
		assert.is_nil(fs.statvfs(dir .. "/missing"))
	end)

	it("checks access and never answers false", function()
		assert.is_true(fs.access(dir .. "/file"))
		assert.is_true(fs.access(dir .. "/file", "rw"))
		assert.is_true(fs.access("/bin/sh", "rx"))
		local ok, code, msg = fs.access(dir .. "/missing")
		assert.is_nil(ok)
		assert.equal(const.ENOENT, code)
		assert.equal(welmo.strerror(const.ENOENT), msg)
		assert.has_error(function() fs.access(dir, "rq") end, "bad argument #2 to 'access' (supported values: [frwx])")
	end)

	it("globs in sorted order with the count", function()
		for _, name in ipairs({ "b.txt", "a.txt", "c.log" }) do helper.write(dir .. "/" .. name, "") end
		local iter, count = fs.glob(dir .. "/*.txt")
		assert.equal(2, count)
		assert.equal(dir .. "/a.txt", iter())
		assert.equal(dir .. "/b.txt", iter())
		assert.is_nil(iter())
		iter, count = fs.glob(dir .. "/missing/*")
		assert.equal(0, count)
		assert.is_nil(iter())
		local cwd = welmo.getcwd()
		welmo.chdir(dir)
		local all = {}
		for p in fs.glob() do all[#all + 1] = p end
		welmo.chdir(cwd)
		assert.equal(helper.line("cd '" .. dir .. "' && ls | tr '\\n' ' '"), table.concat(all, " ") .. " ")
	end)

	it("lists directories without . and ..", function()
		local names = {}
		for name in fs.dir(dir) do names[#names + 1] = name end
		table.sort(names)
		assert.equal(helper.line("ls -A '" .. dir .. "' | LC_ALL=C sort | tr '\\n' ' '"), table.concat(names, " ") .. " ")
		for _, n in ipairs(names) do assert.is_true(n ~= "." and n ~= "..") end
		local iter, code = fs.dir(dir .. "/missing")
		assert.is_nil(iter)
		assert.equal(const.ENOENT, code)
		-- the stream is closed once the iteration ends
		local before = #helper.sh("ls /proc/" .. welmo.getpid() .. "/fd")
		for _ in fs.dir(dir) do end
		assert.equal(before, #helper.sh("ls /proc/" .. welmo.getpid() .. "/fd"))
	end)

	it("splits and resolves paths", function()
		local cases = {
			{ "/usr/lib/x.so", "x.so", "/usr/lib" }, { "x", "x", "." }, { "/", "/", "/" },
			{ "a/b/", "b", "a" }, { "", ".", "." },
		}
		for _, c in ipairs(cases) do
			assert.equal(c[2], fs.basename(c[1]), c[1])
			assert.equal(c[3], fs.dirname(c[1]), c[1])
		end
		assert.equal(helper.line("realpath '" .. dir .. "/link'"), fs.realpath(dir .. "/./link"))
		local r, code = fs.realpath(dir .. "/missing/x")
		assert.is_nil(r)
		assert.equal(const.ENOENT, code)
	end)
end)

describe("welmo.fs changes", function()
	local dir
	before_each(function() dir = helper.tmpdir() end)
	after_each(function() helper.rmrf(dir) end)

	it("makes directories and fifos with permissions less the umask", function()
		local old = welmo.umask(22)
		assert.is_true(fs.mkdir(dir .. "/d1", "rwxr-x---"))
		assert.equal("750", helper.line("stat -c %a '" .. dir .. "/d1'"))
		assert.is_true(fs.mkdir(dir .. "/d2"))
		assert.equal("755", helper.line("stat -c %a '" .. dir .. "/d2'"))
		assert.is_true(fs.mkfifo(dir .. "/f", 640))
		assert.equal("fifo 640", helper.line("stat -c '%F %a' '" .. dir .. "/f'"):gsub("^fifo%S*", "fifo"))
		local ok, code = fs.mkdir(dir .. "/d1")
		assert.is_nil(ok)
		assert.equal(const.EEXIST, code)
		assert.has_error(function() fs.mkfifo(dir .. "/g") end)
		assert.has_error(function() fs.chmod(dir .. "/d1") end)
		welmo.umask(old)
	end)

	it("removes, renames and links", function()
		helper.write(dir .. "/a", "A")
		assert.is_true(fs.link(dir .. "/a", dir .. "/hard"))
		assert.equal(2, fs.stat(dir .. "/a", "nlink"))
		assert.is_true(fs.symlink("a", dir .. "/soft"))
		assert.equal("a", fs.readlink(dir .. "/soft"))
		assert.equal(helper.line("readlink '" .. dir .. "/soft'"), fs.readlink(dir .. "/soft"))
		local r, code = fs.readlink(dir .. "/a")
		assert.is_nil(r)
		assert.equal(const.EINVAL, code)
		assert.is_true(fs.rename(dir .. "/hard", dir .. "/moved"))
		assert.equal("A", helper.read(dir .. "/moved"))
		assert.is_true(fs.unlink(dir .. "/moved"))
		assert.is_true(fs.mkdir(dir .. "/sub"))
		local ok, err = fs.unlink(dir .. "/sub")
		assert.is_nil(ok)
		assert.truthy(err == const.EISDIR or err == const.EPERM)
		assert.is_true(fs.remove(dir .. "/soft"))
		assert.is_true(fs.remove(dir .. "/sub"))
		assert.is_true(fs.mkdir(dir .. "/sub2"))
		assert.is_true(fs.rmdir(dir .. "/sub2"))
		assert.equal("a", helper.line("ls '" .. dir .. "'"))
	end)

	it("changes owners by name or number and keeps what is nil", function()
		helper.write(dir .. "/f", "")
		assert.is_true(fs.chown(dir .. "/f", "nobody", "nogroup"))
		assert.equal("nobody nogroup", helper.line("stat -c '%U %G' '" .. dir .. "/f'"))
		assert.is_true(fs.chown(dir .. "/f", 0))
		assert.equal("root nogroup", helper.line("stat -c '%U %G' '" .. dir .. "/f'"))
		assert.is_true(fs.chown(dir .. "/f", nil, 0))
		assert.equal("0 0", helper.line("stat -c '%u %g' '" .. dir .. "/f'"))
		fs.symlink("f", dir .. "/l")
		assert.is_true(fs.lchown(dir .. "/l", 65534, 65534))
		assert.equal("65534 65534 0", helper.line("stat -c '%u %g' '" .. dir .. "/l'") .. " " .. fs.stat(dir .. "/f", "uid"))
		assert.has_error(function() fs.chown(dir .. "/f", "no-such-user-here") end,
			"bad argument #2 to 'chown' (supported values: <username>, <uid>)")
		assert.has_error(function() fs.chown(dir .. "/f", nil, "no-such-group-here") end,
			"bad argument #3 to 'chown' (supported values: <groupname>, <gid>)")
	end)

	it("sets access and modification times", function()
		local path = dir .. "/t"
		helper.write(path, "")
		assert.is_true(fs.utimes(path, 1000000000, 1200000000))
		assert.equal("1000000000 1200000000", helper.line("stat -c '%X %Y' '" .. path .. "'"))
		assert.is_true(fs.utimes(path, 1300000000))
		assert.equal("1300000000 1300000000", helper.line("stat -c '%X %Y' '" .. path .. "'"))
		assert.is_true(fs.utimes(path))
		assert.is_true(fs.stat(path, "mtime") > 1300000000)
		assert.is_nil((fs.utimes(path, 0 / 0)))
	end)
end)
