-- JSON parse and stringify of yuvo.jsonc against lua-cjson on the same
-- documents. Both sides take the same text or the same table and return a
-- fresh Lua value or text each time. Rounds of both alternate, so a busy
-- machine slows both alike; the figures are the medians of the rounds, and
-- the ratio is ours over cjson's time (above 1: yuvo.jsonc is slower).
-- BENCH_QUICK=1 runs a few rounds only, to check that the bench works;
-- BENCH_BUILD names the build type of the module.
local jsonc = require "yuvo.jsonc"
local cjson = require "cjson"
local socket = require "socket"

local quick = os.getenv("BENCH_QUICK") == "1"
local rounds = quick and 1 or 9
local round_time = quick and 0 or 0.05

local function menu_like(n)
	local t = {}
	for i = 1, n do
		t["admin/node" .. i] = {
			title = "Node " .. i, order = i, auth = { methods = { "cookie:sysauth" }, login = true },
			action = { type = "view", path = "admin/node" .. i }, depends = { acl = { "access-" .. i } },
		}
	end
	return t
end

local function numbers(n)
	local t = {}
	for i = 1, n do
		t[i] = { i, i * 0.5, -i * 1000, i % 2 == 0 }
	end
	return t
end

local function strings(n)
	local t = {}
	for i = 1, n do
		t[i] = string.rep("text with \"quotes\", slashes / and ünïcode " .. i, 3)
	end
	return t
end

local documents = {
	{ "menu", menu_like(quick and 20 or 2000) },
	{ "numbers", numbers(quick and 50 or 20000) },
	{ "strings", strings(quick and 50 or 5000) },
}

-- Calls fn(arg) until round_time has passed (at least once) and returns
-- the time per call. Each round starts from a clean heap; within it the
-- collector runs as it would in a script.
local function one_round(fn, arg)
	collectgarbage()
	local calls = 0
	local start = socket.gettime()
	repeat
		fn(arg)
		calls = calls + 1
	until socket.gettime() - start >= round_time
	return (socket.gettime() - start) / calls
end

local function median(list)
	table.sort(list)
	return list[math.floor(#list / 2) + 1]
end

-- Median time per call of ours and theirs, from alternating rounds.
local function measure(ours, theirs, arg)
	local a, b = {}, {}
	for i = 1, rounds do
		a[i] = one_round(ours, arg)
		b[i] = one_round(theirs, arg)
	end
	return median(a), median(b)
end

print(string.format("JSON: yuvo.jsonc against lua-cjson, medians of %d alternating rounds; build %s",
	rounds, os.getenv("BENCH_BUILD") or "unknown (BENCH_BUILD unset)"))
print(string.format("%-9s %8s %-10s %10s %10s %7s %9s", "document", "bytes", "operation",
	"cjson", "yuvo.jsonc", "ratio", "yuvo MB/s"))
for _, d in ipairs(documents) do
	local name, value = d[1], d[2]
	local text = cjson.encode(value)
	assert(jsonc.parse(text), "yuvo.jsonc cannot read " .. name)
	local ours, theirs = measure(jsonc.parse, cjson.decode, text)
	print(string.format("%-9s %8d %-10s %8.2fms %8.2fms %7.2f %9.1f", name, #text, "parse",
		theirs * 1e3, ours * 1e3, ours / theirs, #text / ours / 1e6))
	ours, theirs = measure(jsonc.stringify, cjson.encode, value)
	print(string.format("%-9s %8d %-10s %8.2fms %8.2fms %7.2f %9.1f", name, #text, "stringify",
		theirs * 1e3, ours * 1e3, ours / theirs, #text / ours / 1e6))
end
