-- What the yuvo test files share, loaded with dofile from beside them.
local M = {}

-- The output of shell command `cmd`, without its trailing white space.
function M.sh(cmd)
	local p = io.popen(cmd)
	local out = p:read("*a")
	p:close()
	return (out:gsub("%s+$", ""))
end

return M
