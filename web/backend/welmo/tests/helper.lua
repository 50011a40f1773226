-- Shared fixtures of the welmo tests: scratch directories, shell commands
-- whose output serves as the reference, and child processes.
local helper = {}

function helper.sh(cmd)
	local p = assert(io.popen(cmd, "r"))
	local out = p:read("*a")
	p:close()
	return out
end

function helper.line(cmd)
	return (helper.sh(cmd):gsub("\n$", ""))
end

function helper.tmpdir(base)
	return helper.line("mktemp -d " .. (base or "/tmp") .. "/welmo-test.XXXXXX")
end

function helper.rmrf(path)
	os.execute("rm -rf '" .. path .. "'")
end

function helper.write(path, data)
	local f = assert(io.open(path, "wb"))
	f:write(data)
	f:close()
end

function helper.read(path)
	local f = assert(io.open(path, "rb"))
	local data = f:read("*a")
	f:close()
	return data
end

-- Runs fn in a child process that never returns into the test runner:
-- it ends through exec with status 0 when fn returns true, 1 otherwise.
function helper.child(fn)
	local welmo = require "welmo"
	local pid = assert(welmo.fork())
	if pid == 0 then
		local ok, good = pcall(fn)
		welmo.exec("/bin/sh", "-c", "exit " .. ((ok and good) and 0 or 1))
		welmo.kill(welmo.getpid(), welmo.const.SIGKILL)
	end
	return pid
end

-- Runs a Lua chunk in fresh network and mount namespaces after the shell
-- commands in setup, and returns what it printed.
function helper.in_netns(setup, chunk)
	local dir = helper.tmpdir()
	helper.write(dir .. "/chunk.lua", chunk)
	local out = helper.sh("unshare -n -m sh -c '" .. setup .. " && exec lua5.1 " .. dir .. "/chunk.lua' 2>&1")
	helper.rmrf(dir)
	return out
end

return helper
