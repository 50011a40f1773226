package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local helper = require "helper"
local welmo = require "welmo"
local util = require "welmo.util"
local ltn12 = require "ltn12"
local const = welmo.const

-- A pipe whose write end already holds data and is closed.
local function pipe_with(data)
	local r, w = welmo.pipe()
	assert(w:writeall(data))
	w:close()
	return r
end

-- The data a child writes into a pipe in the given pieces, so that reads
-- see the boundaries.
local function slow_pipe(pieces)
	local r, w = welmo.pipe()
	local pid = helper.child(function()
		r:close()
		for _, p in ipairs(pieces) do
			w:writeall(p)
			welmo.nanosleep(0, 20000000)
		end
		return true
	end)
	w:close()
	return r, pid
end

describe("welmo.util", function()
	local dir
	setup(function() dir = helper.tmpdir() end)
	teardown(function() helper.rmrf(dir) end)

	it("tells files from sockets", function()
		local s = welmo.socket("inet", "dgram")
		assert.is_true(s:is_socket())
		assert.is_false(s:is_file())
		assert.is_false(s:is_tls_socket())
		assert.is_true(welmo.stdin:is_file())
		assert.is_false(welmo.stdin:is_socket())
		s:close()
	end)

	it("reads everything, or up to a length", function()
		local big = string.rep("0123456789", 3000)
		local r = pipe_with(big)
		local data, code, msg, again = r:readall()
		assert.equal(big, data)
		assert.is_nil(code)
		assert.is_nil(msg)
		assert.equal(big, again)
		r:close()
		r = pipe_with(big)
		assert.equal(big:sub(1, 10000), r:readall(10000))
		assert.equal(big:sub(10001, 10005), r:recvall(5))
		r:close()
		assert.equal("", pipe_with(""):readall())
	end)

	it("keeps what was read when reading fails", function()
		local r, w = welmo.pipe()
		w:write("partial")
		r:setblocking(false)
		local data, code, msg, got = r:readall()
		assert.is_nil(data)
		assert.equal(const.EAGAIN, code)
		assert.equal(welmo.strerror(const.EAGAIN), msg)
		assert.equal("partial", got)
		r:close()
		w:close()
	end)

	it("writes everything, past short writes", function()
		local r, w = welmo.pipe()
		local big = string.rep("x", 200000) -- more than the pipe holds
		local pid = helper.child(function()
			w:close()
			return r:readall() == big
		end)
		r:close()
		local n, code, msg, count = w:writeall(big)
		assert.equal(#big, n)
		assert.is_nil(code)
		assert.is_nil(msg)
		assert.equal(#big, count)
		w:close()
		assert.same({ pid, "exited", 0 }, { welmo.wait(pid) })
		-- numbers are written as their text
		local path = dir .. "/number"
		local f = welmo.open(path, "w")
		assert.equal(2, f:sendall(42))
		f:close()
		assert.equal("42", helper.read(path))
	end)

	it("reports the count written when writing fails", function()
		local r, w = welmo.pipe()
		r:close()
		local n, code, _, count = w:writeall("abc")
		assert.is_nil(n)
		assert.equal(const.EPIPE, code)
		assert.equal(0, count)
		w:close()
	end)

	it("yields lines without their ends", function()
		local r = pipe_with("a\r\nb")
		local next_line = r:linesource()
		assert.equal("a", next_line())
		assert.is_nil(next_line())
		assert.equal("b", next_line(true))
		assert.equal("", next_line(true))
		r:close()

		r = pipe_with("one\ntwo\r\n\nthree\rx\nrest")
		next_line = r:linesource()
		local lines = {}
		for line in next_line do lines[#lines + 1] = line end
		assert.same({ "one", "two", "", "three\rx" }, lines)
		-- a string argument becomes the new buffer
		assert.equal("rest", next_line("fresh\nline"))
		assert.equal("fresh", next_line())
		r:close()
	end)

	it("collects a line from several reads", function()
		local r, pid = slow_pipe({ "hel", "lo wo", "rld\nnext\n" })
		local next_line = r:linesource()
		assert.equal("hello world", next_line())
		assert.equal("next", next_line())
		assert.is_nil(next_line())
		r:close()
		welmo.wait(pid)
	end)

	it("gives up on a line longer than the limit", function()
		local r = pipe_with(string.rep("y", 20) .. "\nshort\n")
		local next_line = r:linesource(8)
		local line, code = next_line()
		assert.is_nil(line)
		assert.equal(0, code)
		assert.equal(string.rep("y", 8), next_line(true))
		r:close()
		r = pipe_with("1234567\n")
		assert.equal("1234567", r:linesource(8)())
		r:close()
	end)

	it("yields blocks up to a size and a limit", function()
		local r = pipe_with(string.rep("z", 25))
		assert.same({ 10, 10, 5 }, (function()
			local sizes = {}
			for block in r:blocksource(10) do sizes[#sizes + 1] = #block end
			return sizes
		end)())
		r:close()
		r = pipe_with(string.rep("z", 25))
		local blocks = util.consume(r:blocksource(4, 10))
		assert.same({ "zzzz", "zzzz", "zz" }, blocks)
		assert.equal(string.rep("z", 15), r:readall())
		r:close()
	end)

	it("works as an LTN12 source and sink", function()
		local src = dir .. "/ltn12.src"
		local data = string.rep("line of text\n", 2000)
		helper.write(src, data)
		local f = welmo.open(src)
		local out = welmo.open(dir .. "/ltn12.dst", "w")
		assert.truthy(ltn12.pump.all(f:blocksource(), out:sink(true)))
		assert.equal(data, helper.read(dir .. "/ltn12.dst"))
		-- the close flag closed the destination
		assert.has_error(function() out:close() end)
		f:close()
		-- without the flag the object stays open
		local t = {}
		local keep = welmo.open(dir .. "/keep", "w")
		local sink = keep:sink()
		assert.truthy(ltn12.pump.all(ltn12.source.string("abc"), sink))
		assert.is_true(sink(""))
		assert.is_true(keep:close())
		assert.equal("abc", helper.read(dir .. "/keep"))
		assert.truthy(ltn12.pump.all(welmo.open(dir .. "/keep"):blocksource(), (ltn12.sink.table(t))))
		assert.equal("abc", table.concat(t))
		-- a failing source ends the pump without closing the destination
		local failing = welmo.open(dir .. "/failing", "w")
		local ok, err = ltn12.pump.all(function() return nil, "source broke" end, failing:sink(true))
		assert.is_nil(ok)
		assert.equal("source broke", err)
		assert.is_true(failing:close())
	end)

	it("shuts a socket down at the end of a closing sink", function()
		local a = welmo.socket("unix", "stream")
		local path = dir .. "/sink.sock"
		local server = welmo.socket("unix", "stream")
		assert.is_true(server:bind(path))
		assert.is_true(server:listen(1))
		assert.is_true(a:connect(path))
		local b = server:accept()
		local sink = a:sink(true)
		assert.equal(5, sink("hello"))
		assert.is_true(sink(nil))
		assert.equal("hello", b:readall())
		b:close()
		server:close()
	end)

	it("copies between objects, also with a size", function()
		local src = dir .. "/copy.src"
		local data = string.rep("abcdefgh", 5000)
		helper.write(src, data)
		local f = welmo.open(src)
		local out = welmo.open(dir .. "/copy.dst", "w")
		assert.equal(#data, f:copy(out))
		out:close()
		assert.equal(data, helper.read(dir .. "/copy.dst"))
		f:seek(0)
		out = welmo.open(dir .. "/copy.dst", "w")
		assert.equal(10000, f:copy(out, 10000))
		out:close()
		assert.equal(data:sub(1, 10000), helper.read(dir .. "/copy.dst"))
		-- a failing destination reports its error and what was sent
		f:seek(0)
		local r, w = welmo.pipe()
		r:close()
		local n, code, _, sent = f:copy(w)
		assert.is_nil(n)
		assert.equal(const.EPIPE, code)
		assert.equal(0, sent)
		w:close()
		f:close()
	end)

	it("collects an iterator into a table", function()
		assert.same({}, util.consume(function() return nil end))
		local t = { "x" }
		local list = { "a", "b" }
		local i = 0
		assert.equal(t, util.consume(function() i = i + 1 return list[i] end, t))
		assert.same({ "x", "a", "b" }, t)
	end)
end)

describe("copyz", function()
	local dir
	setup(function() dir = helper.tmpdir() end)
	teardown(function() helper.rmrf(dir) end)

	local data = string.rep("0123456789abcdef", 20000) -- 320000 bytes, several blocks

	-- Reads a pipe or socket to its end in a child and leaves the result
	-- in a file.
	local function drain_to(obj, path, other_end)
		return helper.child(function()
			other_end:close()
			local out = welmo.open(path, "w")
			obj:copy(out)
			return out:close()
		end)
	end

	-- Runs fn with the read method of file objects disabled: data that still
	-- arrives moved inside the kernel.
	local function without_reads(fn)
		local read = welmo.meta_file.read
		welmo.meta_file.read = function() error("data passed through Lua") end
		local ok, a, b = pcall(fn)
		welmo.meta_file.read = read
		assert(ok, a)
		return a, b
	end

	it("moves a file into a pipe", function()
		local src = dir .. "/z.src"
		helper.write(src, data)
		local f = welmo.open(src)
		local r, w = welmo.pipe()
		local pid = drain_to(r, dir .. "/z.pipe", w)
		r:close()
		assert.equal(#data, without_reads(function() return f:copyz(w) end))
		w:close()
		welmo.wait(pid)
		assert.equal(data, helper.read(dir .. "/z.pipe"))
		f:close()
	end)

	it("moves a file into a socket with a size", function()
		local src = dir .. "/z.src"
		helper.write(src, data)
		local f = welmo.open(src)
		local server = welmo.bind("127.0.0.1", 0, "inet", "stream")
		assert.is_true(server:listen(1))
		local _, port = server:getsockname()
		local client = welmo.connect("127.0.0.1", port)
		local peer = server:accept()
		local pid = drain_to(peer, dir .. "/z.sock", client)
		peer:close()
		assert.equal(100000, without_reads(function() return f:copyz(client, 100000) end))
		assert.equal(#data - 100000, without_reads(function() return f:copyz(client) end))
		client:close()
		welmo.wait(pid)
		assert.equal(data, helper.read(dir .. "/z.sock"))
		f:close()
		server:close()
	end)

	it("moves a pipe into a file", function()
		local r, w = welmo.pipe()
		local pid = helper.child(function()
			r:close()
			return w:writeall(data)
		end)
		w:close()
		local out = welmo.open(dir .. "/z.out", "w")
		assert.equal(#data, without_reads(function() return r:copyz(out) end))
		out:close()
		welmo.wait(pid)
		assert.equal(data, helper.read(dir .. "/z.out"))
		r:close()
	end)

	it("falls back to a plain copy between regular files", function()
		local src = dir .. "/z.src"
		helper.write(src, data)
		local f = welmo.open(src)
		local out = welmo.open(dir .. "/z.plain", "w")
		assert.equal(#data, f:copyz(out))
		out:close()
		f:close()
		assert.equal(data, helper.read(dir .. "/z.plain"))
	end)

	it("reports an error of the first transfer", function()
		local src = dir .. "/z.src"
		helper.write(src, data)
		local f = welmo.open(src)
		local r, w = welmo.pipe()
		r:close()
		local n, code = f:copyz(w)
		assert.is_nil(n)
		assert.equal(const.EPIPE, code)
		w:close()
		f:close()
	end)
end)
