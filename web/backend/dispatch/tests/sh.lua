-- The output of a shell command without its trailing white space, for the
-- tests' temporary folders and fixtures. Loaded with dofile: it only
-- returns the function.
return function(cmd)
	local p = io.popen(cmd)
	local out = p:read("*a")
	p:close()
	return (out:gsub("%s+$", ""))
end
