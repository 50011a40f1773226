-- Per-request cost of the HTTP layer and the templates: a 100 KB multipart
-- body parsed and a 200-line template with 50 translated texts compiled and
-- rendered (CPU time in this lua5.1 process, less the reading of the body),
-- against the CPU time of a bare lua5.1 CGI process that only reads the
-- body and prints a fixed page. BENCH_QUICK=1 runs a few rounds only (the
-- smoke run).
local here = debug.getinfo(1, "S").source:match("^@(.*/)")
package.path = here .. "../../web/backend/template/tests/?.lua;" .. package.path

local http = require "yuvo.http"
local template = require "yuvo.template"
local parser = require "yuvo.template.parser"
local make_catalog = require "make_catalog"
local welmo = require "welmo"

local rounds = os.getenv("BENCH_QUICK") and 3 or 300

-- The request body: five fields and one upload, about 100 KB.
local boundary = "----bench0boundary"
local parts = {}
for i = 1, 5 do
	parts[#parts + 1] = "--" .. boundary .. "\r\nContent-Disposition: form-data; name=\"field" .. i ..
		"\"\r\n\r\n" .. ("value %d "):format(i):rep(20) .. "\r\n"
end
parts[#parts + 1] = "--" .. boundary .. "\r\nContent-Disposition: form-data; name=\"upload\"; " ..
	"filename=\"firmware.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" ..
	("\0\1\2\3\4\5\6\7\r\n-- abcdef"):rep(5000) .. "\r\n"
parts[#parts + 1] = "--" .. boundary .. "--\r\n"
local body = table.concat(parts)

local function source()
	local pos = 1
	return function()
		if pos > #body then
			return nil
		end
		local c = body:sub(pos, pos + 2047)
		pos = pos + 2048
		return c
	end
end

local env = {
	REQUEST_METHOD = "POST",
	CONTENT_TYPE = "multipart/form-data; boundary=" .. boundary,
	CONTENT_LENGTH = tostring(#body),
	QUERY_STRING = "tab=general",
}

-- The template and its catalogue.
local lines, entries = {}, {}
for i = 1, 200 do
	if i % 4 == 0 then
		local msg = ("Setting number %d"):format(i)
		lines[#lines + 1] = ("<tr><th><%%:%s%%></th><td><%%=values[%d] or ''%%></td></tr>"):format(msg, i % 7)
		entries[#entries + 1] = {msg, ("Einstellung Nummer %d"):format(i)}
	elseif i % 4 == 1 then
		lines[#lines + 1] = "<% if values[1] then %><p class=\"x\">" .. i .. "</p><% end %>"
	else
		lines[#lines + 1] = ("<div class=\"row\" id=\"r%d\">static text of line %d</div>"):format(i, i)
	end
end
local source_text = table.concat(lines, "\n")
local dir = os.tmpname()
os.remove(dir)
os.execute("mkdir -p " .. dir)
make_catalog(dir .. "/base.de.ymo", entries)

local sink = io.open("/dev/null", "w")
local page = ("<html><body>" .. ("fixed page "):rep(300) .. "</body></html>")

local function bare()
	local src = source()
	local n = 0
	while true do
		local c = src()
		if not c then
			break
		end
		n = n + #c
	end
	assert(n == #body)
	sink:write("Status: 200 OK\r\nContent-Type: text/html\r\n\r\n", page)
end

local function ours()
	local co = coroutine.create(function()
		local req = http.Request(env, source(), nil)
		http.context.request = req
		assert(req:formvalue("field3"))
		assert(req:formvalue("upload").fd):close()
		parser.close_catalog("de")
		assert(parser.load_catalog("de", dir))
		template.context.viewns = {write = http.write, tostring = tostring}
		template.render_string(source_text, {values = {"a", "b", "c", "d", "e", "f", "g"}})
		http.close()
	end)
	while true do
		local ok, code, a = coroutine.resume(co)
		assert(ok, code)
		if coroutine.status(co) == "dead" then
			break
		end
		if code == 4 then
			sink:write(a)
		end
	end
end

local function measure(fn)
	fn()
	collectgarbage()
	local t0 = os.clock()
	for _ = 1, rounds do
		fn()
	end
	return (os.clock() - t0) / rounds
end

local t_read = measure(bare)
local t_ours = measure(ours) - t_read

-- The bare script as the processes the server starts, without the
-- sanitizer runtimes this build may preload.
local bodyfile = dir .. "/body"
local f = assert(io.open(bodyfile, "wb"))
f:write(body)
f:close()
local procs = os.getenv("BENCH_QUICK") and 2 or 100
local t0 = welmo.times()
-- The loop's shell runs without the preloaded runtimes too, once.
os.execute(("env -u LD_PRELOAD sh -c 'i=0; while [ $i -lt %d ]; do lua5.1 %sbare_cgi.lua < %s > /dev/null; " ..
	"i=$((i+1)); done'"):format(procs, here, bodyfile))
local t1 = welmo.times()
local hz = 100
local t_bare = ((t1.cutime + t1.cstime) - (t0.cutime + t0.cstime)) / hz / procs
os.execute("rm -rf " .. dir)

print(("build: %s"):format(os.getenv("BENCH_BUILD") or "unknown"))
print(("body %d bytes, template %d lines with %d translated texts, %d rounds"):format(#body, #lines, #entries, rounds))
print(("peer: bare lua5.1 CGI process (read body, fixed page): %.3f ms CPU per request"):format(t_bare * 1000))
print(("ours: body parsed, template compiled and rendered:      %.3f ms CPU per request"):format(t_ours * 1000))
if t_bare > 0 then
	print(("ratio: parsing and rendering add %.2f x the bare script's cost"):format(t_ours / t_bare))
else
	print("ratio: bare script below the clock's resolution")
end
