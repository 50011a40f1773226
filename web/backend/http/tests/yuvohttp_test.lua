-- yuvohttp: percent-encoding, header attribute lists, and the two body
-- parsers' events and exact error texts.
local lh = require "yuvohttp"

describe("percent-encoding", function()
	local F, N, P = lh.ENCODE_FULL, lh.ENCODE_IF_NEEDED, lh.ENCODE_SPACE_PLUS
	local cases = {
		{"a b/c", F + N, "a%20b%2Fc"},
		{"a b", P, "a+b"},
		{"a b/c", 0, "a%20b/c"},
		{"-_.!~*'()azAZ09", F, "-_.!~*'()azAZ09"},
		{"#$&+,/:;=?@", 0, "#$&+,/:;=?@"},
		{"#$&+,/:;=?@", F, "%23%24%26%2B%2C%2F%3A%3B%3D%3F%40"},
		{"\"%<>[\\]^`{|}\0\127\255", 0, "%22%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%00%7F%FF"},
		{"plain", N, nil},
		{"", 0, ""},
		{"", N, nil},
	}
	for _, c in ipairs(cases) do
		it(("encodes %q with flags %d"):format(c[1], c[2]), function()
			assert.are.equal(c[3], lh.urlencode(c[1], c[2]))
		end)
	end
	assert.is_nil(lh.urlencode(nil))

	local D, I, K, DP = lh.DECODE_STRICT, lh.DECODE_IF_NEEDED, lh.DECODE_KEEP_PLUS, lh.DECODE_PLUS
	local dcases = {
		{"a+b%20c", 0, "a+b c"},
		{"a+b%20c", DP, "a b c"},
		{"a+b", K, "a+b"},
		{"%41%6a%6A", 0, "Ajj"},
		{"100%", 0, "100%"},
		{"%zz%4", 0, "%zz%4"},
		{"%zz", D, nil},
		{"%4", D, nil},
		{"%41", D, "A"},
		{"plain+", I, nil},
		{"plain+", I + DP, "plain "},
		{"%00x", 0, "\0x"},
	}
	for _, c in ipairs(dcases) do
		it(("decodes %q with flags %d"):format(c[1], c[2]), function()
			assert.are.equal(c[3], lh.urldecode(c[1], c[2]))
		end)
	end
end)

describe("header attribute lists", function()
	local cases = {
		{"cookie; a=1; sysauth=abc", "sysauth", "abc"},
		{"cookie; sys=1; sysauth=abc", "sysauth", "abc"},
		{"cookie; a=x/y; sysauth=abc", "sysauth", nil},
		{"cookie; sysauth=abc; a=x/y", "sysauth", "abc"},
		{"cookie; SysAuth=first; sysauth=second", "sysauth", "first"},
		{"cookie; a=1;sysauth=abc", "sysauth", "abc"},
		{"cookie; a=1 ; sysauth=abc", "sysauth", nil},
		{"cookie; a; sysauth=abc", "sysauth", nil},
		{"cookie; =1; sysauth=abc", "sysauth", nil},
		{"cookie; sysauth=a%20b+c", "sysauth", "a b+c"},
		{"cookie; sysauth=", "sysauth", ""},
		{"cookie; other=1", "sysauth", nil},
		{"  text/html ; charset=utf-8", nil, "text/html"},
		{"text/html; charset=utf-8", "CHARSET", "utf-8"},
		{"a/b/c; x=1", nil, nil},
		{"a/b/c; x=1", "x", nil},
		{'form-data; name="f\\"q"; filename="a b;c.txt"  ', "filename", "a b;c.txt"},
		{'form-data; name="f\\"q"; filename="x"', "name", 'f"q'},
		{'form-data; name="open', "name", nil},
		{'form-data; name="x" y; filename="z"', "filename", nil},
		{"form-data; name=a\r filename=b", "filename", "b"},
		{"multipart/form-data; boundary=----X1", "boundary", "----X1"},
		{"", nil, nil},
	}
	for _, c in ipairs(cases) do
		it(("finds %s in %q"):format(tostring(c[2]), c[1]), function()
			assert.are.equal(c[3], lh.header_attribute(c[1], c[2]))
		end)
	end
	it("gives nil for no text", function()
		assert.is_nil(lh.header_attribute(nil, "x"))
	end)
end)

local CT = "multipart/form-data; boundary=AaB03x"

local function trace(body, limit, step, answers)
	local events = {}
	local p
	p = assert(lh.multipart_parser(CT, function(ev, data, len)
		events[#events + 1] = data and (ev .. ":" .. data) or tostring(ev)
		assert.are.equal(data and #data or 0, len)
		if answers and answers[ev] ~= nil then
			return answers[ev]
		end
		return true
	end, limit))
	local ok = true
	step = step or #body
	for i = 1, #body, step do
		ok = p:parse(body:sub(i, i + step - 1))
	end
	local fin = p:parse()
	return events, ok, fin, p
end

describe("multipart parser", function()
	local body = "--AaB03x\r\nContent-Disposition: form-data; name=\"a\"\r\nX-Long: one\r\n\ttwo\r\n\r\n" ..
		"va\r\nlue\r\n--AaB03x\r\nContent-Type: text/plain\r\n\r\n\r\n--AaB03-\r\n--AaB03x--\r\n"

	it("reports every event of a body in any cut", function()
		local want = {
			"0", "1", "2:Content-Disposition", "3:form-data; name=\"a\"", "2:X-Long", "3:one two",
			"4", "5:va\r\nlue", "6", "1", "2:Content-Type", "3:text/plain", "4",
			"5:\r\n--AaB03-", "6", "7", "8",
		}
		for _, step in ipairs({1, 2, 3, 5, 8, 13, #body}) do
			local events, ok, fin = trace(body, 102400, step)
			assert.are.same(want, events, "step " .. step)
			assert.is_true(ok)
			assert.is_true(fin)
		end
	end)

	it("skips headers and streams data as the callback chooses", function()
		local events = trace(body, 102400, 4, {[1] = false, [4] = false})
		local joined = {}
		for _, e in ipairs(events) do
			if e:sub(1, 2) == "5:" then
				joined[#joined + 1] = e:sub(3)
			else
				if #joined > 0 then
					events.data = (events.data or "") .. "[" .. table.concat(joined) .. "]"
					joined = {}
				end
				assert.is_nil(e:match("^[23]:"))
			end
		end
		assert.are.equal("[va\r\nlue][\r\n--AaB03-]", events.data)
	end)

	it("gives back data full of near-delimiters in any cut, streamed or buffered", function()
		local data = ("\r\n--AaB03\r\r\n-\r\n--AaB0\r\n--Aa\r"):rep(40)
		local whole = "--AaB03x\r\n\r\n" .. data .. "\r\n--AaB03x--"
		for _, buffered in ipairs({false, true}) do
			for step = 1, 41, 4 do
				local got, pieces = {}, 0
				local p = assert(lh.multipart_parser(CT, function(ev, d)
					if ev == 5 then
						got[#got + 1] = d
						pieces = pieces + 1
					end
					return ev ~= 4 or buffered
				end))
				for i = 1, #whole, step do
					assert.is_true(p:parse(whole:sub(i, i + step - 1)))
				end
				assert.is_true(p:parse())
				assert.are.equal(data, table.concat(got), "step " .. step)
				-- Runs, not bytes: at most a few pieces per chunk.
				assert.is_true(pieces <= 3 * math.ceil(#whole / step) + 1)
			end
		end
	end)

	it("exposes its events and refuses bodies without a boundary", function()
		local p = assert(lh.multipart_parser(CT, function() end))
		assert.are.same({0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
			{p.BODY_BEGIN, p.PART_INIT, p.HEADER_NAME, p.HEADER_VALUE, p.PART_BEGIN,
			 p.PART_DATA, p.PART_END, p.BODY_END, p.EOF, p.ERROR})
		assert.are.equal(debug.getregistry()["yuvohttp.multipart"], getmetatable(p))
		assert.are.same({nil, "Invalid boundary value"}, {lh.multipart_parser("text/plain; boundary=x", print)})
		assert.are.same({nil, "Invalid boundary value"}, {lh.multipart_parser("multipart/form-data", print)})
		assert.are.same({nil, "Invalid boundary value"}, {lh.multipart_parser("multipart/form-data; boundary=", print)})
	end)

	local errors = {
		{"preamble\r\n--AaB03x--", "At start of multipart body, byte offset 0, expected '-' but got 'p'"},
		{"--AaB03y", "At start of multipart body, byte offset 7, expected 'x' but got 'y'"},
		{"--AaB03x\n", "At start of boundary, byte offset 8, expected '\\r' but got '\\x0A'"},
		{"--AaB03x\r\r", "At start of boundary, byte offset 9, expected '\\n' but got '\\x0D'"},
		{"--AaB03x\r\n a: b\r\n", "At start of header name, byte offset 10, found header continuation line without preceeding header name"},
		{"--AaB03x\r\na: b\r\r", "At finding header value end, byte offset 15, expected '\\n' but got '\\x0D'"},
		{"--AaB03x\r\n\r\ndata\r\n--AaB03xZ", "At finding part boundary end, byte offset 26, expected '-' or '\\r' but got 'Z'"},
		{"--AaB03x\r\n\r\ndata\r\n--AaB03x-x", "At end of final part, byte offset 27, expected '-' but got 'x'"},
		{"--AaB03x\r\n\r\n\r\n--AaB03x--\r\nx", "At end of multipart body, byte offset 26, expected EOF, but got trailing junk"},
		{"--Aa", "At start of multipart body, byte offset 4, expected 'B' but got '<EOF>'"},
		{"--AaB03x\r\n\r\ndata", "At reading part data, byte offset 16, expected '\\r' but got '<EOF>'"},
		{"--AaB03x\r\nName-Too-Long: x\r\n", "At reading header name, byte offset 18, the name exceeds the maximum allowed size"},
		{"--AaB03x\r\nA: value-too-long\r\n", "At reading header value, byte offset 21, the value exceeds the maximum allowed size"},
		{"--AaB03x\r\n\r\n0123456789ABCDEF\r\n--AaB03x--", "At reading part data, byte offset 20, the value exceeds the maximum allow size"},
	}
	for _, c in ipairs(errors) do
		it(("fails on %q"):format(c[1]), function()
			local events, ok, fin = trace(c[1], 8)
			local errs = {}
			for _, e in ipairs(events) do
				if e:sub(1, 2) == "9:" then
					errs[#errs + 1] = e:sub(3)
				end
			end
			assert.are.equal(c[2], errs[1])
			assert.is_false(ok and fin)
		end)
	end

	it("stays in the error state", function()
		local events, _, fin, p = trace("xx", 8)
		assert.is_false(fin)
		assert.is_false(p:parse("--AaB03x"))
		assert.are.equal("9:At parser error state, byte offset 0, parser is in unrecoverable error state", events[#events])
	end)

	it("raises a callback's error after the parser returned", function()
		local p = assert(lh.multipart_parser(CT, function(ev)
			if ev == 1 then
				error("from callback", 0)
			end
			return true
		end))
		local ok, err = pcall(p.parse, p, "--AaB03x\r\n")
		assert.is_false(ok)
		assert.are.equal("from callback", err)
		assert.is_false(p:parse("more"))
	end)
end)

describe("urlencoded parser", function()
	local function utrace(chunks, limit, buffered)
		local events = {}
		local p = lh.urlencoded_parser(function(ev, data)
			events[#events + 1] = data and (ev .. ":" .. data) or tostring(ev)
			return buffered ~= false
		end, limit)
		local results = {}
		for _, c in ipairs(chunks) do
			results[#results + 1] = p:parse(c or nil)
		end
		return events, results, p
	end

	it("delivers whole tuples across chunks", function()
		local events, results = utrace({"a=1&a", "=2&b&&x=a+b", "%20c", false, "z"}, 102400)
		assert.are.same({"0", "1:a", "2:1", "0", "1:a", "2:2", "0", "1:b", "2:", "0", "0", "1:x", "2:a+b%20c", "3",
			"4:At end of body, byte offset 20, expected EOF, but got trailing junk"}, events)
		assert.are.same({true, true, true, true, false}, results)
	end)

	it("streams pieces when asked to", function()
		local events = utrace({"ab=c", "d&e"}, 102400, false)
		assert.are.same({"0", "1:ab", "2:c", "2:d", "0", "1:e"}, events)
	end)

	it("limits names and values", function()
		local events, results = utrace({"abcdef=1"}, 5)
		assert.are.same({"0", "4:At reading tuple name, byte offset 5, the key exceeds the maximum allowed size"}, events)
		assert.are.same({false}, results)
		events = utrace({"a=12", "3456&"}, 5)
		assert.are.same({"0", "4:At reading tuple value, byte offset 7, the value exceeds the maximum allowed size"}, events)
		local _, _, p = utrace({"a=123456"}, 5)
		assert.is_false(p:parse("x"))
		assert.are.equal(4, p.ERROR)
		assert.are.same({0, 1, 2, 3}, {p.TUPLE, p.NAME, p.VALUE, p.EOF})
	end)
end)
