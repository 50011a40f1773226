package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local helper = require "helper"
local welmo = require "welmo"
local fs = require "welmo.fs"
local const = welmo.const

-- A listing of a tree by find(1): path, type, mode, owner and times, so
-- that a copy can be compared with its source.
local function tree(root, with_times)
	local fmt = with_times and "%P %y %m %u:%g %T@\\n" or "%P %y %m %u:%g\\n"
	return helper.sh("cd '" .. root .. "' && find . -mindepth 1 -printf '" .. fmt .. "'"
		.. " | sed 's/\\.0000000000//' | LC_ALL=C sort")
end

describe("welmo.fs helpers", function()
	local dir, other
	before_each(function()
		dir = helper.tmpdir()
		-- /dev/shm is another file system, where rename fails with EXDEV
		other = helper.tmpdir("/dev/shm")
	end)
	after_each(function()
		helper.rmrf(dir)
		helper.rmrf(other)
	end)

	it("is welmo.fs itself, and loads welmo.util", function()
		assert.equal(welmo.fs, fs)
		assert.is_function(welmo.meta_file.readall)
	end)

	it("reads and writes whole files", function()
		local data = string.rep("\0binary\255", 3000)
		assert.equal(#data, fs.writefile(dir .. "/w", data))
		assert.equal(data, helper.read(dir .. "/w"))
		assert.equal(data, fs.readfile(dir .. "/w"))
		assert.equal(data:sub(1, 10), fs.readfile(dir .. "/w", 10))
		assert.equal("", fs.readfile("/dev/null"))
		local r, code, msg = fs.readfile(dir .. "/missing")
		assert.is_nil(r)
		assert.equal(const.ENOENT, code)
		assert.equal(welmo.strerror(const.ENOENT), msg)
		r, code = fs.writefile(dir .. "/missing/x", "")
		assert.is_nil(r)
		assert.equal(const.ENOENT, code)
		r, code = fs.readfile(dir)
		assert.is_nil(r)
		assert.equal(const.EISDIR, code)
	end)

	it("copies data with a size", function()
		helper.write(dir .. "/src", "0123456789")
		assert.equal(10, fs.datacopy(dir .. "/src", dir .. "/dst"))
		assert.equal("0123456789", helper.read(dir .. "/dst"))
		assert.equal(4, fs.datacopy(dir .. "/src", dir .. "/dst", 4))
		assert.equal("0123", helper.read(dir .. "/dst"))
		local n, code = fs.datacopy(dir .. "/none", dir .. "/dst")
		assert.is_nil(n)
		assert.equal(const.ENOENT, code)
	end)

	it("copies one entry with times, owner and permissions", function()
		helper.write(dir .. "/f", "data")
		os.execute("cd '" .. dir .. "' && chmod 4751 f && chown nobody:nogroup f && touch -d @1000000000 f"
			.. " && mkdir d && chmod 2750 d && chown 65534:0 d && touch -d @1100000000 d"
			.. " && ln -s f l && chown -h nobody l && mkdir existing")
		assert.is_true(fs.copy(dir .. "/f", dir .. "/f2"))
		assert.equal("data", helper.read(dir .. "/f2"))
		assert.is_true(fs.copy(dir .. "/d", dir .. "/d2"))
		assert.is_true(fs.copy(dir .. "/l", dir .. "/l2"))
		-- a directory onto an existing directory takes its attributes over
		assert.is_true(fs.copy(dir .. "/d", dir .. "/existing"))
		local fmt = "stat -c '%A %U:%G %X %Y' "
		assert.equal(helper.line(fmt .. dir .. "/f"), helper.line(fmt .. dir .. "/f2"))
		assert.equal(helper.line(fmt .. dir .. "/d"), helper.line(fmt .. dir .. "/d2"))
		assert.equal(helper.line(fmt .. dir .. "/d"), helper.line(fmt .. dir .. "/existing"))
		assert.equal("f", fs.readlink(dir .. "/l2"))
		assert.equal("nobody", helper.line("stat -c %U '" .. dir .. "/l2'"))
		-- the link's target keeps its own times
		assert.equal("1000000000", helper.line("stat -c %Y '" .. dir .. "/f'"))
		local ok, code = fs.copy("/dev/null", dir .. "/null")
		assert.is_nil(ok)
		assert.equal(const.EINVAL, code)
		ok, code = fs.copy(dir .. "/none", dir .. "/x")
		assert.is_nil(ok)
		assert.equal(const.ENOENT, code)
	end)

	it("copies a dangling link", function()
		fs.symlink("nowhere", dir .. "/dangling")
		assert.is_true(fs.copy(dir .. "/dangling", dir .. "/copy"))
		assert.equal("nowhere", fs.readlink(dir .. "/copy"))
	end)

	it("moves within and across file systems", function()
		helper.write(dir .. "/m", "move me")
		os.execute("chmod 600 '" .. dir .. "/m' && touch -d @1200000000 '" .. dir .. "/m'")
		assert.is_true(fs.move(dir .. "/m", dir .. "/m2"))
		assert.equal("move me", helper.read(dir .. "/m2"))
		local ok, code = fs.rename(dir .. "/m2", other .. "/m3")
		assert.is_nil(ok)
		assert.equal(const.EXDEV, code)
		assert.is_true(fs.move(dir .. "/m2", other .. "/m3"))
		assert.equal("move me", helper.read(other .. "/m3"))
		assert.equal("600 1200000000", helper.line("stat -c '%a %Y' '" .. other .. "/m3'"))
		assert.is_nil(fs.stat(dir .. "/m2"))
	end)

	it("makes directories with their parents", function()
		assert.is_true(fs.mkdirr(dir .. "/a/b/c", 750))
		assert.equal("dir 750", helper.line("stat -c '%F %a' '" .. dir .. "/a/b/c'"):gsub("^directory", "dir"))
		assert.is_true(fs.mkdirr(dir .. "/a/b/c"))
		helper.write(dir .. "/file", "")
		local ok, code = fs.mkdirr(dir .. "/file")
		assert.is_nil(ok)
		assert.equal(const.EEXIST, code)
		ok, code = fs.mkdirr(dir .. "/file/sub")
		assert.is_nil(ok)
		assert.equal(const.ENOTDIR, code)
	end)

	local function make_tree(root)
		os.execute("cd '" .. root .. "' && mkdir -p t/sub/deeper t/empty && echo one > t/one"
			.. " && echo two > t/sub/two && ln -s ../one t/sub/link && chmod 700 t/sub"
			.. " && chown -R nobody:nogroup t/sub && touch -d @1300000000 t/one t/sub/two")
	end

	it("copies, moves and removes trees", function()
		make_tree(dir)
		local before = tree(dir .. "/t")
		assert.is_true(fs.copyr(dir .. "/t", dir .. "/copy"))
		assert.equal(before, tree(dir .. "/copy"))
		assert.equal("two\n", helper.read(dir .. "/copy/sub/two"))
		assert.equal("1300000000", helper.line("stat -c %Y '" .. dir .. "/copy/sub/two'"))
		assert.is_true(fs.mover(dir .. "/copy", other .. "/moved"))
		assert.equal(before, tree(other .. "/moved"))
		assert.is_nil(fs.lstat(dir .. "/copy"))
		assert.is_true(fs.mover(other .. "/moved", other .. "/renamed"))
		assert.equal(before, tree(other .. "/renamed"))
		assert.is_true(fs.remover(other .. "/renamed"))
		assert.is_nil(fs.lstat(other .. "/renamed"))
		assert.is_true(fs.remover(dir .. "/t/one"))
		assert.is_nil(fs.lstat(dir .. "/t/one"))
	end)

	it("walks on after a failing step and reports the last error", function()
		make_tree(dir)
		os.execute("mkfifo '" .. dir .. "/t/sub/fifo'")
		-- the fifo cannot be copied; the rest of the tree still is
		local ok, code = fs.copyr(dir .. "/t", dir .. "/copy")
		assert.is_nil(ok)
		assert.equal(const.EINVAL, code)
		assert.equal("two\n", helper.read(dir .. "/copy/sub/two"))
		assert.is_nil(fs.lstat(dir .. "/copy/sub/fifo"))
		local ok2, code2 = fs.remover(dir .. "/missing")
		assert.is_nil(ok2)
		assert.equal(const.ENOENT, code2)
	end)
end)
