-- routes() of the namespace's route table against `ip -j route show table
-- all` (the whole program: its start, the dump and its JSON), printed as a
-- ratio (below 1: routes() is faster). Runs inside the namespace made by
-- routes_bench.sh.
local ip = require "yuvo.ip"
local socket = require "socket"

local rounds = tonumber(os.getenv("BENCH_ROUNDS") or "10")

local function measure(fn)
	local start = socket.gettime()
	for _ = 1, rounds do
		fn()
	end
	return (socket.gettime() - start) / rounds
end

local count = #ip.routes()
local ours = measure(function()
	assert(#ip.routes() == count)
end)
local theirs = measure(function()
	local p = io.popen("env -u LD_PRELOAD ip -j route show table all")
	p:read("*a")
	p:close()
end)
print(string.format("%d routes: routes() %.2fms, ip -j route show table all %.2fms, ratio %.2f",
	count, ours * 1e3, theirs * 1e3, ours / theirs))
