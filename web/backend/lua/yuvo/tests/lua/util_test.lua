-- yuvo.util under lua5.1: string helpers, units, serialiser, classes,
-- luacheck: globals string.split string.parse_units
-- per-coroutine storage and protected calls across yields.
local util = require("yuvo.util")

local function sh(cmd)
	local p = io.popen(cmd)
	local out = p:read("*a")
	p:close()
	return out
end

describe("string operator", function()
	it("formats single values, tables and userdata", function()
		local cases = {
			{"%d-%s", {1, "a"}, "1-a"},
			{"%s", "x", "x"},
			{"%05.1f", 3.14159, "003.1"},
			{"%s and %s", {"a", "b"}, "a and b"},
			{"%s", io.stdout, tostring(io.stdout)},
			{"%s|%s", {io.stdout, 2}, tostring(io.stdout) .. "|2"},
		}
		for _, c in ipairs(cases) do
			assert.are.equal(c[3], c[1] % c[2])
		end
	end)

	it("returns the format unchanged for nil", function()
		assert.are.equal("%d %s", ("%d %s") % nil)
	end)

	it("raises formatting errors at the caller's level", function()
		local ok, err = pcall(function() return ("%d") % "x" end)
		assert.is_false(ok)
		assert.matches("util_test.lua:%d+:", err)
	end)
end)

describe("string helpers", function()
	it("splits", function()
		local cases = {
			{{"a,b,c", ","}, {"a", "b", "c"}},
			{{"a,b,c", ",", 1}, {"a", "b,c"}},
			{{"a,b,c", ",", 0}, "a,b,c"},
			{{"", ","}, {""}},
			{{"a,", ","}, {"a", ""}},
			{{"a\nb"}, {"a", "b"}},
			{{"a.b", "."}, {"a", "b"}},
			{{"a1b22c", "%d+", nil, true}, {"a", "b", "c"}},
			{{"abc", "x"}, {"abc"}},
		}
		for _, c in ipairs(cases) do
			assert.are.same(c[2], util.split(unpack(c[1], 1, 4)))
			assert.are.same(c[2], string.split(unpack(c[1], 1, 4)))
		end
		assert.is_nil(util.split("abc", ""))
	end)

	it("ends on a pattern that matches nothing", function()
		assert.are.same({"abc"}, util.split("abc", "x*", nil, true))
	end)

	it("trims and counts matches", function()
		assert.are.equal("a b", util.trim(" \t a b \n"))
		assert.are.equal("", ("   "):trim())
		assert.are.equal(3, ("a1b2c3"):cmatch("%d"))
		assert.are.equal(0, util.cmatch("abc", "%d"))
	end)

	it("parses units", function()
		local cases = {
			{"1h30min", 5400}, {"2kb", 2048}, {"5x", 5}, {"2kib", 2000}, {"1mb", 1048576},
			{"1mib", 1000000}, {"1gb", 1073741824}, {"1gib", 1000000000}, {"1y", 31622400},
			{"1m", 2678400}, {"1ms", 2678400}, {"1w", 604800}, {"2d", 172800}, {"1.5h", 5400},
			{"10", 10}, {"1H", 3600}, {"", 0}, {"1d 1h", 90000},
		}
		for _, c in ipairs(cases) do
			assert.are.equal(c[2], util.parse_units(c[1]), c[1])
			assert.are.equal(c[2], string.parse_units(c[1]), c[1])
		end
	end)

	it("quotes words that the shell reads back unchanged", function()
		local words = {"it's", "", "a b", "$(id)", "`id`", "''", "\\", "a\nb", "-n", "*", "\"x\""}
		for _, w in ipairs(words) do
			assert.are.equal(w, sh("printf '%s' " .. util.shellquote(w)))
		end
		assert.are.equal("''", util.shellquote(nil))
		assert.are.equal("it'\\''s", util.shellsqescape("it's"))
		assert.are.equal("\\-n'\\''", util.shellstartsqescape("-n'"))
		assert.are.equal("a-b", util.shellstartsqescape("a-b"))
	end)

	it("iterates with imatch", function()
		local function all(v)
			local out = {}
			for x in util.imatch(v) do
				out[#out + 1] = x
			end
			table.sort(out)
			return out
		end
		assert.are.same({"a", "b"}, all(" a  b "))
		assert.are.same({"1", "2"}, all({"2", "1"}))
		assert.are.same({"5"}, all(5))
		assert.are.same({"true"}, all(true))
		assert.are.same({}, all(nil))
	end)
end)

describe("table helpers", function()
	it("appends, combines, finds, updates, sorts and clones", function()
		assert.are.same({1, 2, 3, 4}, util.append({1}, 2, {3, 4}))
		assert.are.same({1, 2, 3}, util.combine({1}, {2}, 3))
		assert.are.equal("b", util.contains({a = 1, b = 2}, 2))
		assert.is_false(util.contains({1}, 5))
		local t = {a = 1}
		util.update(t, {b = 2})
		assert.are.same({a = 1, b = 2}, t)
		assert.are.same({"a", "b", "c"}, util.keys({c = 1, a = 2, b = 3}))
		assert.are.same({}, util.keys(nil))

		local meta = {}
		local orig = setmetatable({x = {y = 1}}, meta)
		local flat, deep = util.clone(orig), util.clone(orig, true)
		assert.are.equal(meta, getmetatable(flat))
		assert.are.equal(orig.x, flat.x)
		assert.are_not.equal(orig.x, deep.x)
		assert.are.same(orig.x, deep.x)
	end)

	it("iterates in sorted order with positions", function()
		local t = {b = 3, a = 2, c = 1}
		local seen = {}
		for k, v, i in util.kspairs(t) do
			seen[#seen + 1] = k .. v .. i
		end
		assert.are.same({"a21", "b32", "c13"}, seen)
		seen = {}
		for k in util.vspairs(t) do
			seen[#seen + 1] = k
		end
		assert.are.same({"c", "a", "b"}, seen)
		seen = {}
		for k in util.spairs(t, function(x, y) return x > y end) do
			seen[#seen + 1] = k
		end
		assert.are.same({"c", "b", "a"}, seen)
	end)
end)

describe("serialiser", function()
	local dir, n = nil, 0

	setup(function()
		dir = sh("mktemp -d /tmp/yuvo-util.XXXXXX"):gsub("%s+$", "")
	end)

	teardown(function()
		os.execute("rm -rf " .. dir)
	end)

	-- restore_data evaluates only text of a root-owned file others cannot write
	local function stored(text, mode)
		n = n + 1
		local path = dir .. "/data" .. n
		local fh = assert(io.open(path, "w"))
		fh:write(text)
		fh:close()
		os.execute("chmod " .. (mode or "0644") .. " " .. path)
		return path
	end

	local function roundtrip(value)
		local text = util.serialize_data(value)
		return util.restore_data(text, stored(text))
	end

	it("round-trips values", function()
		local cases = {
			"plain", "quote\"s and \\ and \n and \0 and \r", 42, -1.5, 0.1 + 0.2, 1e300, true, false,
			{1, 2, 3}, {a = {b = {c = "d"}}, [10] = "x", [1.5] = "y", [true] = "z"},
			{1, 2, nil, 4, x = 5}, {}, math.huge, -math.huge,
		}
		for _, v in ipairs(cases) do
			assert.are.same(v, roundtrip(v))
		end
		local nan = roundtrip(0 / 0)
		assert.is_true(nan ~= nan)
		assert.is_nil(roundtrip(nil))
	end)

	it("writes the array part first, holes as nil", function()
		assert.are.equal("{ 1, 2, nil, 4, [\"x\"] = 5 }", util.serialize_data({1, 2, nil, 4, x = 5}))
		assert.are.equal("{ [9] = 1 }", util.serialize_data({[9] = 1}))
		assert.are.equal("{ 1, nil, nil, 4 }", util.serialize_data({1, [4] = 4}))
		assert.are.equal("{ 1, [5] = 5 }", util.serialize_data({1, [5] = 5}))
		assert.are.equal('"[unhandled data type:thread]"', util.serialize_data(coroutine.create(function() end)))
	end)

	it("round-trips functions through their byte code", function()
		local f = roundtrip(function(a, b) return a * b + 1 end)
		assert.are.equal(7, f(2, 3))
		local t = roundtrip({fn = function() return "inner" end})
		assert.are.equal("inner", t.fn())
	end)

	it("refuses recursion", function()
		local t = {}
		t.self = t
		assert.has_error(function() util.serialize_data(t) end, "Recursion detected.")
		local shared = {}
		assert.has_error(function() util.serialize_data({shared, shared}) end, "Recursion detected.")
	end)

	it("evaluates only text the system wrote itself", function()
		local text = util.serialize_data({1})
		assert.is_nil(util.restore_data(text))
		assert.is_nil(util.restore_data(text, stored(text, "0666")))
		assert.is_nil(util.restore_data(text, stored(text, "0664")))
		assert.is_nil(util.restore_data(text, dir))
		assert.is_nil(util.restore_data("{ 2 }", stored(text)))
		local other = stored(text)
		os.execute("chown nobody " .. other)
		assert.is_nil(util.restore_data(text, other))
		-- the text sees no globals
		local evil = "os.execute('true')"
		assert.has_error(function() util.restore_data(evil, stored(evil)) end)
	end)

	it("dumps and strips byte code", function()
		local function f(x)
			local y = x + 1
			return y * 2
		end
		local code = util.get_bytecode(f)
		local stripped = util.strip_bytecode(code)
		assert.is_true(#stripped < #code)
		assert.are.equal(8, loadstring(stripped)(3))
		assert.are.same({a = 1}, loadstring(util.get_bytecode({a = 1}))())
		assert.are.equal(string.byte(string.dump(f), 7) == 0, util.bigendian())
	end)
end)

describe("classes", function()
	it("constructs instances with shared class values and inheritance", function()
		local Base = util.class()
		Base.shared = "s"
		function Base:__init__(name)
			self.name = name
			return "ignored"
		end
		function Base:hello()
			return "hello " .. self.name
		end
		local Derived = util.class(Base)
		function Derived:hello()
			return "derived " .. Base.hello(self)
		end

		local b, d = Base("b"), Derived("d")
		assert.are.equal("hello b", b:hello())
		assert.are.equal("derived hello d", d:hello())
		assert.are.equal("s", d.shared)
		Base.shared = "changed"
		assert.are.equal("changed", b.shared)

		local cases = {
			{b, Base, true}, {d, Base, true}, {d, Derived, true}, {b, Derived, false}, {{}, Base, false},
		}
		for _, c in ipairs(cases) do
			assert.are.equal(c[3], util.instanceof(c[1], c[2]))
		end
		local Plain = util.class()
		assert.is_nil(Plain().name)
	end)
end)

describe("per-coroutine storage and protected calls", function()
	it("keeps one store per coroutine across yields", function()
		local store = util.threadlocal()
		store.v = "main"
		local function worker(tag)
			return coroutine.create(function()
				store.v = tag
				coroutine.yield(store.v)
				return store.v
			end)
		end
		local a, b = worker("a"), worker("b")
		assert.are.same({true, "a"}, {coroutine.resume(a)})
		assert.are.same({true, "b"}, {coroutine.resume(b)})
		assert.are.equal("main", store.v)
		assert.are.same({true, "a"}, {coroutine.resume(a)})
		assert.are.same({true, "b"}, {coroutine.resume(b)})
	end)

	it("shares the caller's store inside protected calls, also after yields", function()
		local store = util.threadlocal({})
		local co = coroutine.create(function()
			local ok, res = util.copcall(function(x)
				store.inner = x
				local back = coroutine.yield("out1")
				store.after = back
				return "done"
			end, "arg")
			return ok, res, store.inner, store.after
		end)
		assert.are.same({true, "out1"}, {coroutine.resume(co)})
		assert.is_nil(store.inner)
		assert.are.same({true, true, "done", "arg", "resumed"}, {coroutine.resume(co, "resumed")})

		-- nested calls keep the outer context
		local co2 = coroutine.create(function()
			util.copcall(function()
				util.copcall(function() store.deep = "yes" end)
			end)
			return store.deep
		end)
		assert.are.same({true, "yes"}, {coroutine.resume(co2)})
	end)

	it("reports errors through the handler, in and outside coroutines", function()
		assert.are.same({false, "boom"}, {util.copcall(function() error("boom", 0) end)})
		assert.are.same({true, 1, 2}, {util.copcall(function(a, b) return a, b end, 1, 2)})
		local ok, res = util.coxpcall(function(a) error(a, 0) end, function(e) return "h:" .. e end, "x")
		assert.are.same({false, "h:x"}, {ok, res})

		local co = coroutine.create(function()
			return util.coxpcall(function()
				coroutine.yield()
				error("late", 0)
			end, function(trace, e) return type(trace) == "string" and trace:find("late") and e end)
		end)
		coroutine.resume(co)
		assert.are.same({true, false, "late"}, {coroutine.resume(co)})
	end)
end)

describe("commands", function()
	it("runs through the shell", function()
		assert.are.equal("a\nb\n", util.exec("printf 'a\\nb\\n'"))
		assert.are.same({"a", "b"}, util.execl("printf 'a\\nb\\n'"))
		local lines = {}
		for l in util.execi("echo x; echo y") do
			lines[#lines + 1] = l
		end
		assert.are.same({"x", "y"}, lines)
		assert.is_false(util.checklib("/nonexistent", "libc"))
	end)

	it("writes JSON and knows its directory", function()
		assert.are.equal('{"a":1}', util.serialize_json({a = 1}))
		local got
		util.serialize_json({1, 2}, function(s) got = s end)
		assert.are.equal("[1,2]", got)
		local dir = util.libpath()
		assert.is_truthy(io.open(dir .. "/util.lua"))
	end)
end)
