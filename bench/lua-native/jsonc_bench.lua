-- JSON parse and stringify throughput of yuvo.jsonc against lua-cjson on
-- the same documents, printed as ratios (above 1: yuvo.jsonc is slower).
-- BENCH_QUICK=1 runs a few rounds only, to check that the bench works.
local jsonc = require "yuvo.jsonc"
local cjson = require "cjson"
local socket = require "socket"

local quick = os.getenv("BENCH_QUICK") == "1"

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
	{ "menu-like object", menu_like(quick and 20 or 2000) },
	{ "array of numbers", numbers(quick and 50 or 20000) },
	{ "array of strings", strings(quick and 50 or 5000) },
}

local function measure(fn, arg)
	local rounds = 0
	local start = socket.gettime()
	local elapsed
	repeat
		fn(arg)
		rounds = rounds + 1
		elapsed = socket.gettime() - start
	until (quick and rounds >= 2) or (not quick and elapsed >= 1.0)
	return elapsed / rounds
end

print(string.format("%-20s %10s %12s %12s %8s", "document", "bytes", "operation", "yuvo.jsonc", "ratio"))
for _, d in ipairs(documents) do
	local text = cjson.encode(d[2])
	assert(jsonc.parse(text), "yuvo.jsonc cannot read " .. d[1])
	local ours = measure(jsonc.parse, text)
	local theirs = measure(cjson.decode, text)
	print(string.format("%-20s %10d %12s %10.2fms %8.2f", d[1], #text, "parse", ours * 1e3, ours / theirs))
	ours = measure(jsonc.stringify, d[2])
	theirs = measure(cjson.encode, d[2])
	print(string.format("%-20s %10d %12s %10.2fms %8.2f", d[1], #text, "stringify", ours * 1e3, ours / theirs))
end
