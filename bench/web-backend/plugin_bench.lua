-- The time of one getLocaltime call of the bus object `yuvo` (wemp runs
-- the plug-in once per call) against the start of a bare lua5.1, both
-- measured here in the same run. Arguments: rounds, build type.
local welmo = require("welmo")
local vesk = require("vesk")

local rounds = tonumber(arg[1]) or 100
local build = arg[2] or "unknown"

local function now()
	local s, us = welmo.gettimeofday()
	return s * 1e6 + us
end

local conn = assert(vesk.connect(), "no bus")
local login = assert(conn:call("session", "login", {username = "root", password = ""}), "no login")
local args = {vesk_rpc_session = login.vesk_rpc_session}
local function call()
	local reply = conn:call("yuvo", "getLocaltime", args)
	assert(type(reply) == "table" and type(reply.result) == "number", "getLocaltime failed")
end

-- a clean environment: the bare start runs without the sanitizer runtimes
local env = {PATH = "/usr/sbin:/usr/bin:/sbin:/bin"}
local function bare()
	local pid = welmo.fork()
	if pid == 0 then
		welmo.exece("/usr/bin/lua5.1", {"-e", ""}, env)
		os.exit(127)
	end
	local _, how, code = welmo.waitpid(pid)
	assert(how == "exited" and code == 0, "lua5.1 failed")
end

local function per_run(f)
	f()
	local start = now()
	for _ = 1, rounds do
		f()
	end
	return (now() - start) / rounds
end

local peer = per_run(bare)
local ours = per_run(call)
print(string.format("build: %s, %d rounds, microseconds per run", build, rounds))
print(string.format("bare lua5.1 start:          %8.0f", peer))
print(string.format("getLocaltime through wemp:  %8.0f   ratio %.2f (goal at most 3)", ours, ours / peer))
