-- The module cache: compiled Lua modules kept in /tmp, keyed by module
-- name. Files are trusted only when this process's user owns them with mode
-- r--r--r--, and are created under a temporary name with O_EXCL, so another
-- user's file or link in /tmp never gets read or written through.
local welmo = require "welmo"
local fs = welmo.fs

local debug, io, loadfile, loadstring, package, string, table =
	debug, io, loadfile, loadstring, package, string, table

local M = {}

M.cachedir = "/tmp/yuvo-modulecache"

local function cachename(mod)
	return M.cachedir .. "/" .. mod:gsub(".", function(c)
		return ("%2X"):format(c:byte())
	end)
end

-- The directory must be ours and writable by nobody else.
local function usable_dir(uid)
	local st = fs.lstat(M.cachedir)
	if not st then
		fs.mkdir(M.cachedir, "rwx------")
		st = fs.lstat(M.cachedir)
	end
	return st and st.type == "dir" and st.uid == uid and not st.modestr:sub(5):find("w")
end

local function trusted(path, uid)
	local st = fs.lstat(path)
	return st and st.type == "reg" and st.uid == uid and st.modestr == "r--r--r--"
end

local function write_cache(path, code)
	local tmp = path .. ".tmp" .. welmo.getpid()
	local fd = welmo.open(tmp, welmo.open_flags("wronly", "creat", "excl"), "rw-------")
	if not fd then
		return
	end
	local st = fd:stat()
	local ok = st and st.type == "reg" and st.nlink == 1
	local off = 0
	while ok and off < #code do
		local n = fd:write(code, off)
		ok = n and n > 0
		off = off + (n or 0)
	end
	fd:close()
	if ok and fs.chmod(tmp, "r--r--r--") and fs.rename(tmp, path) then
		return
	end
	fs.unlink(tmp)
end

-- One open and one whole read: the interpreter's loadfile opens a file of
-- byte code a second time in binary mode.
local function load_cached(path)
	local f = io.open(path, "rb")
	if not f then
		return nil
	end
	local code = f:read("*a")
	f:close()
	return code and loadstring(code, "@" .. path)
end

function M.cache_load(filename, modname, uid)
	local path = cachename(modname)
	if trusted(path, uid) then
		local chunk = load_cached(path)
		if chunk then
			return chunk
		end
	end
	local chunk, err = loadfile(filename)
	if chunk and welmo.getuid() == uid and usable_dir(uid) then
		write_cache(path, string.dump(chunk))
	end
	return chunk, err
end

-- Replaces the loader of Lua source files (the second searcher). A module
-- not found on the path gets the message the interpreter's own loader
-- gives, without a second search of the same path.
function M.cache_ondemand()
	if debug.getinfo(1, "S").source == "=?" then
		return
	end
	local uid = welmo.getuid()
	package.loaders[2] = function(mod)
		local name = mod:gsub("%.", "/")
		local tried = {}
		for pattern in package.path:gmatch("[^;]+") do
			local filename = pattern:gsub("%?", function()
				return name
			end)
			local f = io.open(filename, "r")
			if f then
				f:close()
				local chunk, err = M.cache_load(filename, mod, uid)
				if chunk then
					return chunk
				end
				return err
			end
			tried[#tried + 1] = "\n\tno file '" .. filename .. "'"
		end
		return table.concat(tried)
	end
end

return M
