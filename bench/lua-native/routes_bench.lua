-- routes() of the namespace's route table against `ip -j route show table
-- all`, the program a script would run instead (its start, the dump and
-- its JSON text). Rounds of both alternate, so a busy machine slows both
-- alike; the figures are medians, and the ratio is ours over ip's time
-- (below 1: routes() is faster). The collector runs as it would in a
-- script, paying for the tables and address objects as they are made. Runs inside the namespace made by
-- routes_bench.sh; BENCH_ROUNDS sets the rounds, BENCH_BUILD names the
-- build type of the module.
local ip = require "yuvo.ip"
local socket = require "socket"

local rounds = tonumber(os.getenv("BENCH_ROUNDS") or "9")
-- Calls per round: the collector's work comes in steps that span calls, so
-- a round of several calls carries its share.
local calls = rounds > 1 and 5 or 1

local function timed(fn)
	local start = socket.gettime()
	for _ = 1, calls do
		fn()
	end
	return (socket.gettime() - start) / calls
end

local function median(list)
	table.sort(list)
	return list[math.floor(#list / 2) + 1]
end

local count = #ip.routes()
local ours, theirs = {}, {}
for i = 1, rounds do
	ours[i] = timed(function()
		assert(#ip.routes() == count)
	end)
	theirs[i] = timed(function()
		local p = io.popen("env -u LD_PRELOAD ip -j route show table all")
		p:read("*a")
		p:close()
	end)
end
local a, b = median(ours), median(theirs)
print(string.format("Routes: %d routes, medians of %d alternating rounds of %d calls; build %s",
	count, rounds, calls, os.getenv("BENCH_BUILD") or "unknown (BENCH_BUILD unset)"))
print(string.format("ip -j route show table all %.2fms, routes() %.2fms, ratio %.2f", b * 1e3, a * 1e3,
	a / b))
