-- yuvo.jsonc against the behaviour of json-c it is built on, and against
-- LTN12 pumps from lua-socket.
local jsonc = require "yuvo.jsonc"
local ltn12 = require "ltn12"

local function deep(open, close, n)
	return string.rep(open, n) .. string.rep(close, n)
end

describe("stringify", function()
	local shared = { 1 }
	local cases = {
		{ "empty table is an array", {}, "[]" },
		{ "gaps in an array are null", { [1] = 1, [2] = 2, [4] = 4 }, "[1,2,null,4]" },
		{ "a string key makes an object", { [1] = true }, "[true]" },
		{ "nil", nil, "null" },
		{ "function", print, "null" },
		{ "false", false, "false" },
		{ "a 32-bit integer", 42, "42" },
		{ "negative integer", -2147483648, "-2147483648" },
		{ "beyond 32 bits is a double", 3000000000, "3000000000.0" },
		{ "fraction", 0.5, "0.5" },
		{ "NaN has no JSON value", 0 / 0, "null" },
		{ "infinity has no JSON value", 1 / 0, "null" },
		{ "minus infinity", { -1 / 0 }, "[null]" },
		{ "slashes are escaped", "a/b", [["a\/b"]] },
		{ "a string ends at NUL", "ab\0cd", [["ab"]] },
		{ "control characters", "\n\t\"", [["\n\t\""]] },
		{ "nested", { { {} } }, "[[[]]]" },
		{ "a key 2^31 is no array index", { [2147483648] = 1 }, [[{"2147483648":1}]] },
		{ "key zero makes an object", { [0] = 1 }, [[{"0":1}]] },
		{ "fractional key", { [1.5] = 1 }, [[{"1.5":1}]] },
		{ "a repeated table is null", { shared, shared }, "[[1],null]" },
		{ "boolean keys are left out", { [true] = 1, a = 2 }, [[{"a":2}]] },
	}
	for _, c in ipairs(cases) do
		it(c[1], function()
			assert.are.equal(c[3], jsonc.stringify(c[2]))
		end)
	end

	it("writes keys 1 and a as members", function()
		local t = jsonc.parse(jsonc.stringify({ [1] = "x", a = "y" }))
		assert.are.same({ ["1"] = "x", a = "y" }, t)
	end)

	it("writes a table that contains itself as null inside", function()
		local t = { a = 1 }
		t.self = t
		assert.are.same({ a = 1 }, jsonc.parse(jsonc.stringify(t)))
	end)

	it("writes the second of two occurrences of a shared table as null", function()
		local s = { 1 }
		local out = jsonc.parse(jsonc.stringify({ x = s, y = s }))
		local n = 0
		for _, v in pairs(out) do
			n = n + 1
			assert.are.same({ 1 }, v)
		end
		assert.are.equal(1, n)
	end)

	it("pretty-prints with spaces", function()
		assert.are.equal('{\n  "a": [\n    1,\n    2\n  ]\n}', jsonc.stringify({ a = { 1, 2 } }, true))
		assert.are.equal('{"a":1}', jsonc.stringify({ a = 1 }, false))
	end)

	local function nested(n)
		local t = {}
		local cur = t
		for _ = 1, n - 1 do
			cur[1] = {}
			cur = cur[1]
		end
		return t
	end

	it("writes tables nested up to the depth limit in full", function()
		local s = jsonc.stringify(nested(1000))
		assert.are.equal(string.rep("[", 1000) .. string.rep("]", 1000), s)
	end)

	it("raises rather than cut short a value nested past the limit", function()
		for _, n in ipairs({ 1001, 100000 }) do
			local ok, err = pcall(jsonc.stringify, { a = nested(n) })
			assert.is_false(ok)
			assert.is_truthy(tostring(err):find("nested deeper than 1000 tables", 1, true))
			ok, err = pcall(function()
				jsonc.new():set(nested(n))
			end)
			assert.is_false(ok)
			assert.is_truthy(tostring(err):find("nested deeper than 1000 tables", 1, true))
		end
		-- A refused value leaves the parser's held value as it was.
		local p = jsonc.new()
		p:set({ 1 })
		assert.is_false(pcall(p.set, p, nested(2000)))
		assert.are.equal("[1]", p:stringify())
	end)

	it("writes one member for keys that give the same text", function()
		-- 1 and "1" are one member; a key is cut at NUL like any string.
		for _, t in ipairs({ { [1] = "x", ["1"] = "y", a = 1 }, { ["a\0b"] = 1, a = 2, b = 3 } }) do
			local s = jsonc.stringify(t)
			local members = 0
			for _ in s:gmatch('"[^"]*":') do
				members = members + 1
			end
			assert.are.equal(2, members)
		end
	end)

	it("keeps a sparse array of holes", function()
		assert.are.equal("[null,null,null,null,1]", jsonc.stringify({ [5] = 1 }))
	end)
end)

describe("stringify against json-c", function()
	-- The parser object writes through json-c's own tree.
	local function tree_text(v, pretty)
		local p = jsonc.new()
		p:set(v)
		return p:stringify(pretty)
	end
	local shared = { 1 }
	local cycle = { a = 1 }
	cycle.self = cycle
	local controls = {}
	for c = 1, 127 do
		controls[#controls + 1] = string.char(c)
	end
	controls = table.concat(controls) .. "\128\255 ünï"
	local values = {
		{ "scalars", { true, false, 0, -0.0, 42, -2147483648, 2147483647, 2147483648, -2147483649 } },
		{ "doubles", { 0.5, 0.1, 1 / 3, 1e300, -1e-300, 2 ^ 53, 2 ^ 63, 1e15, 123456789012, 1e-7, 5e-324 } },
		{ "no JSON number", { 0 / 0, 1 / 0, -1 / 0 } },
		{ "every control character", { controls, "a/b", "\\\"" } },
		{ "strings cut at NUL", { "ab\0cd", "\0" } },
		{ "nested empties", { {}, { {} }, { a = {} }, { [true] = 1 }, { x = { [true] = 1 } } } },
		{ "holes", { [1] = 1, [3] = 3, [6] = { [2] = 2 } } },
		{ "menu", { ["admin/x"] = { title = "X", order = 1, auth = { methods = { "cookie:sysauth" } } } } },
		{ "number keys", { [0] = 1, [-1] = 2, [1.5] = 3, [2 ^ 31] = 4, [1e100] = 5, [1 / 0] = 6 } },
		{ "a number key and its string", { [1] = "x", ["1"] = "y", a = 1 } },
		{ "names cut at NUL repeat", { ["a\0b"] = 1, a = 2, ["a\0c"] = 3, b = 4 } },
		{ "repeated names keep the first place", { [2] = { 1 }, ["2"] = { 2 }, [3] = "n", z = shared } },
		{ "a shared table", { shared, shared, { s = shared } } },
		{ "a cycle", cycle },
		{ "values JSON lacks", { print, io.stdout, coroutine.create(function() end), f = print } },
		{ "top-level string", "top/level" },
		{ "top-level nil", nil },
	}
	for _, v in ipairs(values) do
		it("writes " .. v[1] .. " as json-c does", function()
			for _, pretty in ipairs({ false, true }) do
				assert.are.equal(tree_text(v[2], pretty), jsonc.stringify(v[2], pretty))
			end
		end)
	end

	it("writes many repeated number keys as json-c does", function()
		local t = {}
		for i = -300, 300 do
			t[i] = i
			t[tostring(i * 2)] = -i
		end
		for _, pretty in ipairs({ false, true }) do
			assert.are.equal(tree_text(t, pretty), jsonc.stringify(t, pretty))
		end
	end)

	it("writes values from finalisers run while it hands a text over", function()
		local other = {}
		for i = 1, 300 do
			other[i] = "item " .. i
		end
		local other_text = jsonc.stringify(other)
		local wrong, inside = 0, 0
		local function proxy()
			local u = newproxy(true)
			getmetatable(u).__gc = function()
				if debug.traceback("", 2):find("in function 'stringify'", 1, true) then
					inside = inside + 1
				end
				if jsonc.stringify(other) ~= other_text then
					wrong = wrong + 1
				end
			end
		end
		-- A step of the collector at every allocation, until enough of
		-- them ran the finalisers while stringify pushed its text.
		local small, small_text = { a = { 1, "x" } }, '{"a":[1,"x"]}'
		local bad, calls = 0, 0
		collectgarbage("setpause", 0)
		local ok, err = pcall(function()
			while inside < 20 and calls < 200000 do
				proxy()
				calls = calls + 1
				if jsonc.stringify(small) ~= small_text then
					bad = bad + 1
				end
			end
		end)
		collectgarbage("setpause", 200)
		collectgarbage()
		assert(ok, err)
		assert.is_true(inside > 0)
		assert.are.equal(0, bad)
		assert.are.equal(0, wrong)
	end)

	it("writes a large value as json-c does, twice", function()
		local t = {}
		for i = 1, 3000 do
			t["node" .. i] = { i, i * 0.25, tostring(i) .. "/\n", { deep = { i % 2 == 0 } } }
		end
		local text = jsonc.stringify(t, true)
		assert.are.equal(tree_text(t, true), text)
		assert.are.equal(text, jsonc.stringify(t, true))
	end)
end)

describe("parse", function()
	it("maps null in arrays to holes and in objects to absence", function()
		local t = jsonc.parse("[1,null,3]")
		assert.are.equal(1, t[1])
		assert.is_nil(t[2])
		assert.are.equal(3, t[3])
		assert.are.same({ b = 2 }, jsonc.parse('{"a":null,"b":2}'))
	end)

	local values = {
		{ "42", 42 },
		{ "-7", -7 },
		{ "true", true },
		{ "false", false },
		{ "2147483648", 2147483648 },
		{ "-2147483649", -2147483649 },
		{ "9007199254740993", 9007199254740992 },
		{ "18446744073709551615", 18446744073709551615 },
		{ "1.5e3", 1500 },
		{ '"a\\u0000b"', "a\0b" },
		{ '"\\u00e9"', "\195\169" },
		{ '"x\\/y"', "x/y" },
		{ "[]", {} },
		{ "{}", {} },
		{ '{"a":[1,{"b":"c"}]}', { a = { 1, { b = "c" } } } },
	}
	for _, v in ipairs(values) do
		it("reads " .. v[1], function()
			assert.are.same(v[2], jsonc.parse(v[1]))
		end)
	end

	it("returns nil for the text null", function()
		assert.are.equal(1, select("#", jsonc.parse("null")))
		assert.is_nil(jsonc.parse("null"))
	end)

	local failures = {
		{ "[1,2", "unexpected end of data" },
		{ '{"a":', "unexpected end of data" },
		{ '"abc', "unexpected end of data" },
		{ "", "unexpected end of data" },
		{ "   ", "unexpected end of data" },
		{ "[1 2]", "array value separator ',' expected" },
		{ '{"a" 1}', "object property name separator ':' expected" },
		{ "@", "unexpected character" },
		{ "nulx", "null expected" },
		{ deep("[", "]", 33), "nesting too deep" },
	}
	for _, f in ipairs(failures) do
		it("reports " .. f[2] .. " for " .. f[1]:sub(1, 12), function()
			local v, err = jsonc.parse(f[1])
			assert.is_nil(v)
			assert.are.equal(f[2], err)
		end)
	end

	it("accepts 32 levels of nesting", function()
		assert.is_table(jsonc.parse(deep("[", "]", 32)))
		assert.is_table(jsonc.parse(string.rep('{"a":', 31) .. "1" .. string.rep("}", 31)))
		local _, err = jsonc.parse(string.rep('{"a":', 33) .. "1" .. string.rep("}", 33))
		assert.are.equal("nesting too deep", err)
	end)

	it("ignores text after a complete value", function()
		assert.are.same({ 1 }, jsonc.parse("[1] trailing garbage"))
		assert.are.same({ a = 1 }, jsonc.parse('{"a":1}{'))
	end)

	it("raises on a missing text", function()
		assert.has_error(function()
			jsonc.parse()
		end)
	end)

	it("reads members in json-c's order", function()
		local p = jsonc.new()
		p:parse('{"z":1,"a":2,"m":3}')
		assert.are.equal('{"z":1,"a":2,"m":3}', p:stringify())
	end)
end)

-- The value json-c's own tree gives for a text: the parser object keeps
-- the tree, and a space ends a number at the top level.
local function tree_value(text)
	local p = jsonc.new()
	assert.is_true(p:parse(text .. " "))
	return p:get()
end

-- Whether a and b are the same value down to the tables: members in the
-- same traversal order and the same border, so that the tables were made
-- with the same sizes and filled in the same order.
local function same(a, b)
	if type(a) ~= "table" or type(b) ~= "table" then
		if a ~= a and b ~= b then
			return true
		end
		return a == b and (a ~= 0 or 1 / a == 1 / b)
	end
	if #a ~= #b then
		return false
	end
	local ka, kb = nil, nil
	repeat
		local va, vb
		ka, va = next(a, ka)
		kb, vb = next(b, kb)
		if ka ~= kb or not same(va, vb) then
			return false
		end
	until ka == nil
	return true
end

describe("parse of a whole text", function()
	local function list(n, f)
		local t = {}
		for i = 1, n do
			t[i] = f(i)
		end
		return table.concat(t, ",")
	end
	local texts = {
		"0", "-0", "-0.0", "7", "-2147483649", "123456789012345678", "1234567890123456789",
		"0.1", "1.5e-3", "1E+2", "-9.99e-300", "3.14159265358979323846", "2.2250738585072014e-308",
		"1e22", "1e23", "9007199254740993.0", "123456789012345.678",
		'"plain"', '"\"\\\/\b\f\n\r\t"', '"\u00e9\u20AC\ud83d\ude00"', '"\u0000"',
		'"\ud800"', '"bytes \u00ff \xff"', '"x\u0041y"',
		"true", "false", "[]", "{}", " [ 1 , { } , [ ] ] ",
		"[1,null,3]", "[null]", "[null,null]", '{"a":null}', '{"a":null,"b":1}',
		'{"a":1,"a":2}', '{"a":1,"b":2,"a":null}', '{"a\u0000b":1,"a":2}',
		"[1,]", "'single'", "01", "True", "/*c*/[1]", "1e400", "[1e-400]",
		"[" .. list(1000, function(i)
			return i % 7 == 0 and "null" or tostring(i)
		end) .. "]",
		"{" .. list(300, function(i)
			return string.format('"k%d":%s', i, i % 5 == 0 and "null" or "[" .. i .. "]")
		end) .. "}",
		string.rep("[", 31) .. string.rep("]", 31),
		string.rep('{"a":', 31) .. "1" .. string.rep("}", 31),
	}
	for _, text in ipairs(texts) do
		it("reads " .. text:sub(1, 40) .. " as json-c does", function()
			assert.is_true(same(tree_value(text), jsonc.parse(text)))
		end)
	end

	it("reads numbers as json-c does", function()
		local seed = 1
		local function random()
			seed = (seed * 1103515245 + 12345) % 2147483648
			return seed
		end
		local parts = {}
		for i = 1, 3000 do
			local m = random() / 2147483648 * 10 ^ (random() % 40 - 20)
			local forms = { "%.17g", "%.15g", "%.6g", "%.3e", "%.20f" }
			parts[i] = string.format(forms[i % #forms + 1], i % 2 == 0 and m or -m)
		end
		local text = "[" .. table.concat(parts, ",") .. "]"
		assert.is_true(same(tree_value(text), jsonc.parse(text)))
	end)
end)

describe("parser object", function()
	it("starts with no value and its metatable name", function()
		local p = jsonc.new()
		assert.is_nil(p:get())
		assert.are.equal("null", p:stringify())
		assert.are.equal(getmetatable(p), debug.getregistry()["yuvo.jsonc.parser"])
	end)

	it("parses a value split anywhere, also inside strings and numbers", function()
		local text = '{"key":"va\\u00e9lue","n":-12.5e1,"list":[true,false,null,123456]}'
		for cut = 1, #text - 1 do
			local p = jsonc.new()
			assert.is_false(p:parse(text:sub(1, cut)))
			assert.is_nil(p:get())
			assert.is_true(p:parse(text:sub(cut + 1)))
			assert.are.same({ key = "va\195\169lue", n = -125, list = { true, false, nil, 123456 } }, p:get())
		end
	end)

	it("feeds byte by byte", function()
		local p = jsonc.new()
		local text = '[1,"two",{"3":[4]}]'
		for i = 1, #text - 1 do
			assert.is_false(p:parse(text:sub(i, i)))
		end
		assert.is_true(p:parse(text:sub(-1)))
		assert.are.same({ 1, "two", { ["3"] = { 4 } } }, p:get())
	end)

	it("reports a syntax error and then holds nothing", function()
		local p = jsonc.new()
		assert.is_true(p:parse("[1]"))
		local ok, err = p:parse("]")
		assert.is_nil(ok)
		assert.are.equal("unexpected character", err)
		assert.is_nil(p:get())
	end)

	it("parses one value after another", function()
		local p = jsonc.new()
		assert.is_true(p:parse("[1]"))
		assert.is_true(p:parse('{"b":2}'))
		assert.are.same({ b = 2 }, p:get())
	end)

	it("reports nesting too deep across chunks", function()
		local p = jsonc.new()
		assert.is_false(p:parse(string.rep("[", 20)))
		local ok, err = p:parse(string.rep("[", 13))
		assert.is_nil(ok)
		assert.are.equal("nesting too deep", err)
	end)

	it("holds a value given by set", function()
		local p = jsonc.new()
		p:parse("[1,")
		assert.are.equal(0, select("#", p:set({ a = { 1, 2 } })))
		assert.are.same({ a = { 1, 2 } }, p:get())
		assert.are.equal('{"a":[1,2]}', tostring(p))
		assert.are.equal('{\n  "a": [\n    1,\n    2\n  ]\n}', p:stringify(true))
		p:set(nil)
		assert.are.equal("null", p:stringify())
	end)

	it("checks its arguments", function()
		local p = jsonc.new()
		assert.has_error(function()
			p:parse({})
		end)
		assert.has_error(function()
			p.get({})
		end)
		assert.has_error(function()
			p.parse(io.stdout, "[]")
		end)
	end)

	it("survives a second collection call", function()
		local p = jsonc.new()
		p:parse("[1]")
		p:__gc()
		p:__gc()
		assert.is_nil(p:get())
		assert.is_true(p:parse("[2]"))
		assert.are.same({ 2 }, p:get())
	end)
end)

describe("sink", function()
	it("follows the chunks of a value to completion and end of data", function()
		local sink = jsonc.new():sink()
		assert.is_true(sink('{"a":'))
		assert.is_true(sink("[1,2"))
		assert.are.equal(1, select("#", sink("]}")))
		assert.is_true(sink(nil))
		local ok, err = sink("x")
		assert.is_nil(ok)
		assert.are.equal("Unexpected data after complete JSON object", err)
	end)

	it("reports incomplete data at the end", function()
		local sink = jsonc.new():sink()
		assert.is_true(sink("[1,"))
		local ok, err = sink(nil)
		assert.is_nil(ok)
		assert.are.equal("Incomplete JSON data", err)
	end)

	it("reports a syntax error", function()
		local ok, err = jsonc.new():sink()("[1,}")
		assert.is_nil(ok)
		assert.are.equal("unexpected character", err)
	end)

	it("ends an LTN12 pump without error and leaves the value in the parser", function()
		local text = '{"jsonrpc":"2.0","method":"call","params":[1,"x",{"deep":[true]}],"id":7}'
		local p = jsonc.new()
		-- three bytes at a time
		local pieces = {}
		for i = 1, #text, 3 do
			pieces[#pieces + 1] = text:sub(i, i + 2)
		end
		local i = 0
		local chunked = function()
			i = i + 1
			return pieces[i]
		end
		assert.are.equal(1, ltn12.pump.all(chunked, p:sink()))
		assert.are.same({ jsonrpc = "2.0", method = "call", params = { 1, "x", { deep = { true } } }, id = 7 },
			p:get())
	end)

	it("makes an LTN12 pump fail on a truncated body", function()
		local ok, err = ltn12.pump.all(ltn12.source.string('{"a":[1'), jsonc.new():sink())
		assert.is_nil(ok)
		assert.are.equal("Incomplete JSON data", err)
	end)

	it("makes an LTN12 pump fail on a syntax error", function()
		local ok, err = ltn12.pump.all(ltn12.source.string('{"a" 1}'), jsonc.new():sink())
		assert.is_nil(ok)
		assert.are.equal("object property name separator ':' expected", err)
	end)
end)

describe("round trip", function()
	it("keeps values through stringify and parse", function()
		local v = { s = "ünï\1", n = 0.1, i = -5, b = false, list = { 1, 2, { x = "y" } }, e = {} }
		local back = jsonc.parse(jsonc.stringify(v))
		assert.are.same(v, back)
		assert.are.same(back, jsonc.parse(jsonc.stringify(v, true)))
	end)
end)
