-- yuvo.http: requests over CGI environments and bodies, and replies as
-- the CGI front end prints them.
local http = require "yuvo.http"

local function source(body, step)
	local pos = 1
	local calls = 0
	return function()
		calls = calls + 1
		if pos > #body then
			return nil
		end
		local c = body:sub(pos, pos + step - 1)
		pos = pos + step
		return c
	end, function()
		return calls
	end
end

local function request(env, body, step)
	local src, calls = source(body or "", step or 2048)
	return http.Request(env, src, function() end), calls
end

local function post(ctype, body, step, extra)
	local env = {REQUEST_METHOD = "POST", CONTENT_TYPE = ctype, CONTENT_LENGTH = tostring(#body)}
	for k, v in pairs(extra or {}) do
		env[k] = v
	end
	return request(env, body, step)
end

local FORM = "application/x-www-form-urlencoded"
local CT = "multipart/form-data; boundary=----b0undary"

local function part(name, filename, data, ctype)
	local disp = 'Content-Disposition: form-data; name="' .. name .. '"'
	if filename then
		disp = disp .. '; filename="' .. filename .. '"'
	end
	return "------b0undary\r\n" .. disp .. "\r\n" .. (ctype and ("Content-Type: " .. ctype .. "\r\n") or "") ..
		"\r\n" .. data .. "\r\n"
end

local function multipart(...)
	return table.concat({...}) .. "------b0undary--\r\n"
end

local function slurp(fd)
	local out = {}
	while true do
		local c = fd:read(8192)
		if not c or #c == 0 then
			break
		end
		out[#out + 1] = c
	end
	return table.concat(out)
end

describe("query strings and URL-encoded bodies", function()
	it("keeps the last value in a query and all of them in a body", function()
		local r = request({QUERY_STRING = "a=1&a=2&b&x=a+b%20c&=skip"})
		assert.are.same({a = "2", b = "", x = "a+b c"}, r:formvalue())
		r = post(FORM, "a=1&a=2&b&x=a+b%20c&=skip&c=%zz")
		assert.are.same({a = {"1", "2"}, b = "", x = "a b c", c = "%zz"}, r:formvalue())
	end)

	it("reads the body only when a value needs it", function()
		local r, calls = post(FORM, "b=2", 2048, {QUERY_STRING = "a=1"})
		assert.are.equal("1", r:formvalue("a", true))
		assert.are.equal(0, calls())
		assert.is_nil(r:formvalue("b", true))
		assert.are.equal("2", r:formvalue("b"))
		assert.is_true(r.parsed_input)
	end)

	it("keeps only the fields completed within 100 KiB", function()
		local tuples, pos, complete = {}, 0, 0
		local i = 0
		while pos < 150 * 1024 do
			i = i + 1
			local t = ("f%05d=%s&"):format(i, ("v"):rep(97))
			tuples[#tuples + 1] = t
			pos = pos + #t
			if pos <= 102400 then
				complete = i
			end
		end
		local r = post(FORM, table.concat(tuples), 2048)
		local params = r:formvalue()
		local n = 0
		for _ in pairs(params) do
			n = n + 1
		end
		assert.are.equal(complete, n)
		assert.is_nil(params[("f%05d"):format(complete + 1)])
		assert.is_not_nil(params[("f%05d"):format(complete)])
	end)

	it("cuts a body off two bytes past its Content-Length", function()
		local r = request({REQUEST_METHOD = "POST", CONTENT_TYPE = FORM, CONTENT_LENGTH = "4"}, "a=1&b=2&c=3", 3)
		assert.are.same({a = "1"}, r:formvalue())
		r = request({REQUEST_METHOD = "POST", CONTENT_TYPE = FORM, CONTENT_LENGTH = "5"}, "a=1&b=2", 3)
		assert.are.same({a = "1", b = "2"}, r:formvalue())
	end)

	it("leaves GET requests without a length unread", function()
		local r, calls = request({REQUEST_METHOD = "GET", CONTENT_TYPE = FORM}, "a=1")
		assert.are.same({}, r:formvalue())
		assert.are.equal(0, calls())
	end)

	it("groups fields by prefix", function()
		local r = request({QUERY_STRING = "cbi.a=1&cbi.b.c=2&cbix=3&.top=4"})
		assert.are.same({a = "1", ["b.c"] = "2"}, r:formvaluetable("cbi"))
		assert.are.same({top = "4"}, r:formvaluetable())
	end)
end)

describe("multipart bodies", function()
	local big = ("0123456789abcdef"):rep(160) -- 2560 bytes
	local body = multipart(part("field", nil, "text value"), part("up1", "one.txt", big, "text/plain"),
		part("up2", "two.bin", "\0\1\2\r\n--x", "application/octet-stream"), part("field", nil, "second"))

	for _, step in ipairs({1, 7, 2048}) do
		it("stores uploads in anonymous files, chunks of " .. step, function()
			local r = post(CT, body, step)
			local p = r:formvalue()
			assert.are.same({"text value", "second"}, p.field)
			local up1 = p.up1
			assert.are.equal("up1", up1.name)
			assert.are.equal("one.txt", up1.file)
			assert.are.equal("one.txt", up1[1])
			assert.are.same({["content-disposition"] = 'form-data; name="up1"; filename="one.txt"',
				["content-type"] = "text/plain"}, up1.headers)
			assert.is_nil(up1.value)
			assert.are.equal(big, slurp(up1.fd))
			assert.are.equal("\0\1\2\r\n--x", slurp(p.up2.fd))
		end)
	end

	it("hands uploads to a file handler set before parsing", function()
		local r = post(CT, body, 100)
		local got = {}
		r:setfilehandler(function(meta, chunk, eof)
			local g = got[meta.name] or {data = "", ends = 0}
			got[meta.name] = g
			g.data = g.data .. chunk
			if eof then
				g.ends = g.ends + 1
				assert.are.equal("", chunk)
			end
		end)
		local p = r:formvalue()
		assert.are.same({up1 = {data = big, ends = 1}, up2 = {data = "\0\1\2\r\n--x", ends = 1}}, got)
		assert.is_nil(p.up1.fd)
		assert.are.same({"text value", "second"}, p.field)
	end)

	it("replays stored uploads in 1024-byte pieces to a later handler", function()
		local r = post(CT, body)
		r:formvalue()
		local calls = {}
		r:setfilehandler(function(meta, chunk, eof)
			calls[#calls + 1] = {meta.name, chunk and #chunk, eof}
		end)
		local up1 = {}
		for _, c in ipairs(calls) do
			if c[1] == "up1" then
				up1[#up1 + 1] = c
			end
		end
		assert.are.same({{"up1", 1024, false}, {"up1", 1024, false}, {"up1", 512, false}, {"up1", 0, true}}, up1)
		assert.is_nil(r:formvalue("up1").fd)
	end)

	it("gives the empty text for an empty file and nothing after a preamble", function()
		local r = post(CT, multipart(part("empty", "e.txt", ""), part("f", "name.txt", "x")))
		assert.are.equal("", r:formvalue("empty"))
		assert.are.equal("x", slurp(r:formvalue("f").fd))
		r = post(CT, "preamble\r\n" .. multipart(part("a", nil, "1")))
		assert.are.same({}, r:formvalue())
	end)

	it("keeps the fields before a malformed part", function()
		local r = post(CT, part("a", nil, "1") .. "------b0undary\r\n bad\r\n\r\nx\r\n" .. multipart(part("b", nil, "2")))
		assert.are.same({a = "1"}, r:formvalue())
		local long = part("a", nil, "1") .. part("b", nil, ("x"):rep(102401)) .. multipart(part("c", nil, "3"))
		r = post(CT, long)
		assert.are.same({a = "1"}, r:formvalue())
	end)

	it("streams file parts beyond 100 KiB", function()
		local data = ("z"):rep(300 * 1024)
		local r = post(CT, multipart(part("f", "big", data)))
		assert.are.equal(#data, #slurp(r:formvalue("f").fd))
	end)

	it("keeps upload files inside the temporary directory", function()
		local r = post(CT, multipart(part("../../etc/x", "n", "data")))
		local rec = r:formvalue("../../etc/x")
		assert.are.equal("data", slurp(rec.fd))
		local f = assert(io.open("/proc/self/stat"))
		local pid = f:read("*a"):match("^(%d+)")
		f:close()
		local p = io.popen("readlink /proc/" .. pid .. "/fd/" .. tostring(rec.fd):match("(%d+)$"))
		local target = p:read("*l")
		p:close()
		assert.truthy(target:match("^/tmp/yuvo%-upload%-______etc_x%.%w+ %(deleted%)$"), target)
	end)
end)

describe("raw bodies", function()
	it("are kept in memory within 100 KiB", function()
		local r = post("application/json", '{"a":1}', 3)
		assert.are.same({'{"a":1}', 7}, {r:content()})
		r = post("text/plain", ("x"):rep(102400 + 10), 2048)
		local content, len = r:content()
		assert.are.equal(100 * 1024, len)
		assert.are.equal(len, #content)
	end)

	it("go to the file handler, which may stop the reading", function()
		local r = post("application/octet-stream", "abcdefgh", 3)
		local seen = {}
		r:setfilehandler(function(meta, chunk, eof)
			seen[#seen + 1] = {meta.name, meta.encoding, chunk, eof}
			return true
		end)
		assert.is_nil(r:content())
		assert.are.same({{"raw", "application/octet-stream", "abc", false},
			{"raw", "application/octet-stream", "def", false},
			{"raw", "application/octet-stream", "gh", false},
			{"raw", "application/octet-stream", nil, true}}, seen)
		r = post("application/octet-stream", "abcdefgh", 3)
		local n = 0
		r:setfilehandler(function()
			n = n + 1
		end)
		r:content()
		assert.are.equal(1, n)
	end)
end)

describe("cookies and the environment", function()
	local cases = {
		{"a=1; sysauth=abc", "abc"},
		{"sys=1; sysauth=abc", "abc"},
		{"a=x/y; sysauth=abc", nil},
		{"sysauth=abc", "abc"},
		{nil, nil},
	}
	for _, c in ipairs(cases) do
		it(("reads sysauth from %q"):format(tostring(c[1])), function()
			assert.are.equal(c[2], request({HTTP_COOKIE = c[1]}):getcookie("sysauth"))
		end)
	end
	it("gives one variable or all", function()
		local env = {A = "1"}
		local r = request(env)
		assert.are.equal("1", r:getenv("A"))
		assert.are.equal(env, r:getenv())
	end)
end)

describe("conversions", function()
	it("encodes and decodes", function()
		assert.are.equal("a%20b%2Fc", http.urlencode("a b/c"))
		assert.are.equal("plain", http.urlencode("plain"))
		assert.are.equal("12", http.urlencode(12))
		assert.is_nil(http.urlencode(nil))
		assert.are.equal("a+b c", http.urldecode("a+b%20c"))
		assert.are.equal("a b c", http.urldecode("a+b%20c", true))
		assert.are.same({a = "1", b = "x y", c = ""}, http.urldecode_params("/x?y?a=1&b=x%20y&c"))
		local t = {z = "0"}
		assert.are.equal(t, http.urldecode_params("q=1", t))
		assert.are.same({z = "0", q = "1"}, t)
		assert.are.equal("a=1&a=2", http.urlencode_params({a = {"1", "2"}}))
		assert.are.equal("k=a%20b/c", http.urlencode_params({k = "a b/c"}))
		assert.are.equal("?k=a%20b%2Fc", http.build_querystring({k = "a b/c"}))
		assert.are.equal("", http.build_querystring({}))
	end)
end)

-- Runs fn as the dispatcher does and prints the messages as the CGI front
-- end would.
local function reply(fn, env)
	local out, cache = {}, {}
	local co = coroutine.create(function()
		http.context.request = http.Request(env or {}, source("", 1), nil)
		fn()
	end)
	while true do
		local ok, code, a, b = coroutine.resume(co)
		if not ok then
			error(code, 0)
		end
		if coroutine.status(co) == "dead" then
			break
		end
		if code == 1 then
			out[#out + 1] = "Status: " .. a .. " " .. b .. "\r\n"
		elseif code == 2 then
			cache[#cache + 1] = a .. ": " .. b .. "\r\n"
		elseif code == 3 then
			out[#out + 1] = table.concat(cache) .. "\r\n"
			cache = {}
		elseif code == 4 then
			out[#out + 1] = a or ""
		elseif code == 5 then
			out[#out + 1] = "<closed>"
		elseif code == 6 then
			out[#out + 1] = "<splice " .. b .. ">"
		end
	end
	return table.concat(out)
end

describe("replies", function()
	local defaults = "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-cache\r\nExpires: 0\r\n" ..
		"X-Frame-Options: SAMEORIGIN\r\nX-XSS-Protection: 1; mode=block\r\nX-Content-Type-Options: nosniff\r\n"
	local cases = {
		{"a page", function()
			http.write("hello")
			http.write("")
			http.write(" world")
			http.close()
			http.close()
		end, "Status: 200 OK\r\n" .. defaults .. "\r\nhello world<closed>"},
		{"a redirect", function()
			http.redirect("")
		end, "Status: 302 Found\r\nLocation: /\r\n\r\n<closed>"},
		{"a 403 without body", function()
			http.status(403, "Forbidden")
			http.header("X-Yuvo-Login-Required", "yes")
			http.close()
		end, "Status: 403 Forbidden\r\nX-Yuvo-Login-Required: yes\r\n\r\n<closed>"},
		{"own headers in call order", function()
			http.header("Set-Cookie", "a=1")
			http.header("Content-Type", "text/plain")
			http.header("Set-Cookie", "b=2")
			http.header("Cache-Control", "max-age=5")
			http.status(201, "Created")
			http.write("x")
			http.write(nil)
		end, "Status: 201 Created\r\nSet-Cookie: a=1\r\nContent-Type: text/plain\r\nSet-Cookie: b=2\r\n" ..
			"Cache-Control: max-age=5\r\nX-Frame-Options: SAMEORIGIN\r\nX-XSS-Protection: 1; mode=block\r\n" ..
			"X-Content-Type-Options: nosniff\r\n\r\nx<closed>"},
		{"xhtml refused by the browser", function()
			http.prepare_content("application/xhtml+xml")
			http.prepare_content("text/plain")
			http.close()
		end, "Vary: Accept\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n<closed>"},
		{"a splice", function()
			http.prepare_content("text/css")
			http.write("/* */")
			http.splice(io.stdin, 10)
			http.close()
		end, "Status: 200 OK\r\nContent-Type: text/css\r\nCache-Control: no-cache\r\nExpires: 0\r\n" ..
			"X-Frame-Options: SAMEORIGIN\r\nX-XSS-Protection: 1; mode=block\r\n" ..
			"X-Content-Type-Options: nosniff\r\n\r\n/* */<splice 10><closed>"},
	}
	for _, c in ipairs(cases) do
		it("prints " .. c[1], function()
			assert.are.equal(c[3], reply(c[2]))
		end)
	end

	it("keeps xhtml for a browser that accepts it", function()
		assert.are.equal("Vary: Accept\r\nContent-Type: application/xhtml+xml\r\n\r\n<closed>", reply(function()
			http.prepare_content("application/xhtml+xml")
			http.close()
		end, {HTTP_ACCEPT = "text/html,application/xhtml+xml;q=0.9"}))
	end)

	it("raises a source's error given to the sink", function()
		local ok, err = pcall(reply, function()
			http.write(nil, "source failed")
		end)
		assert.is_false(ok)
		assert.truthy(err:find("source failed", 1, true))
	end)

	it("refuses line breaks and NUL in header lines", function()
		for _, v in ipairs({"a\r\nSet-Cookie: x=1", "a\nb", "a\0b"}) do
			local ok, err = pcall(reply, function()
				http.header("Location", v)
			end)
			assert.is_false(ok)
			assert.truthy(err:find("header value contains a line break or NUL", 1, true))
			assert.is_false((pcall(reply, function()
				http.header(v, "x")
			end)))
		end
		assert.is_false((pcall(reply, function()
			http.status(200, "OK\r\nX: y")
		end)))
	end)

	it("reads the request of the context", function()
		local got
		reply(function()
			got = {http.formvalue("a"), http.getenv("QUERY_STRING"), http.getcookie("c"), http.source() ~= nil}
		end, {QUERY_STRING = "a=1", HTTP_COOKIE = "c=2"})
		assert.are.same({"1", "a=1", "2", true}, got)
	end)
end)
