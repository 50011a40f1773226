-- Shared fixtures of the welmo tests: scratch directories and shell
-- commands whose output serves as the reference.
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

return helper
