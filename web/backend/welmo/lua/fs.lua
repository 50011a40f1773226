-- File-system helpers over welmo.fs: whole-file reads and writes, copies,
-- moves and recursive walks. Requiring it returns welmo.fs itself.
local welmo = require "welmo"
require "welmo.util"

local fs = welmo.fs
local const = welmo.const

local function fail(code)
	return nil, code, welmo.strerror(code)
end

-- Opens path, runs one method of the file with arg and closes the file:
-- the method's result, or the error of the open or of the method.
local function with_file(path, mode, method, arg)
	local f, code, msg = welmo.open(path, mode)
	if not f then
		return nil, code, msg
	end
	local result
	result, code, msg = f[method](f, arg)
	f:close()
	if not result then
		return nil, code, msg
	end
	return result
end

function fs.readfile(path, limit)
	return with_file(path, "r", "readall", limit)
end

function fs.writefile(path, data)
	return with_file(path, "w", "writeall", data)
end

function fs.datacopy(src, dest, size)
	local input, code, msg = welmo.open(src, "r")
	if not input then
		return nil, code, msg
	end
	local output
	output, code, msg = welmo.open(dest, "w")
	if not output then
		input:close()
		return nil, code, msg
	end
	local n, sent
	n, code, msg, sent = input:copy(output, size)
	input:close()
	output:close()
	return n, code, msg, sent
end

-- One entry, then its times, owner and (except for links) permissions.
-- Times are left alone on links: setting them through the path would
-- change the link's target.
function fs.copy(src, dest)
	local st, code, msg = fs.lstat(src)
	if not st then
		return nil, code, msg
	end
	local ok
	if st.type == "dir" then
		if fs.stat(dest, "type") == "dir" then
			ok = true
		else
			ok, code, msg = fs.mkdir(dest)
		end
	elseif st.type == "lnk" then
		local target
		target, code, msg = fs.readlink(src)
		if target then
			ok, code, msg = fs.symlink(target, dest)
		end
	elseif st.type == "reg" then
		ok, code, msg = fs.datacopy(src, dest)
	else
		return fail(const.EINVAL)
	end
	if not ok then
		return nil, code, msg
	end
	if st.type ~= "lnk" then
		ok, code, msg = fs.utimes(dest, st.atime, st.mtime)
		if not ok then
			return nil, code, msg
		end
	end
	ok, code, msg = fs.lchown(dest, st.uid, st.gid)
	if not ok then
		return nil, code, msg
	end
	if st.type ~= "lnk" then
		ok, code, msg = fs.chmod(dest, st.modedec)
		if not ok then
			return nil, code, msg
		end
	end
	return true
end

function fs.move(src, dest)
	local ok, code, msg = fs.rename(src, dest)
	if not ok and code == const.EXDEV then
		ok, code, msg = fs.copy(src, dest)
		if ok then
			ok, code, msg = fs.unlink(src)
		end
	end
	return ok, code, msg
end

function fs.mkdirr(path, perm)
	if fs.stat(path, "type") == "dir" then
		return true
	end
	local ok, code, msg = fs.mkdir(path, perm)
	if not ok and code == const.ENOENT then
		ok, code, msg = fs.mkdirr(fs.dirname(path), perm)
		if ok then
			ok, code, msg = fs.mkdir(path, perm)
		end
	end
	return ok, code, msg
end

-- Runs every step of a walk: the result is true only when all succeeded,
-- with the error of the last step that reported one.
local function walk()
	local state = { ok = true }
	function state.step(ok, code, msg)
		if not ok then
			state.ok, state.code, state.msg = false, code, msg
		end
	end
	function state.result()
		if state.ok then
			return true
		end
		return nil, state.code, state.msg
	end
	return state
end

local function entries(path, w, fn)
	local iter, code, msg = fs.dir(path)
	if not iter then
		return w.step(nil, code, msg)
	end
	for name in iter do
		fn(path .. "/" .. name, name)
	end
end

function fs.copyr(src, dest)
	local w = walk()
	local function copy(from, to)
		w.step(fs.copy(from, to))
		if fs.lstat(from, "type") == "dir" then
			entries(from, w, function(path, name)
				copy(path, to .. "/" .. name)
			end)
		end
	end
	copy(src, dest)
	return w.result()
end

function fs.remover(path)
	local w = walk()
	local function remove(p)
		if fs.lstat(p, "type") == "dir" then
			entries(p, w, remove)
		end
		w.step(fs.remove(p))
	end
	remove(path)
	return w.result()
end

function fs.mover(src, dest)
	local ok, code, msg = fs.rename(src, dest)
	if not ok and code == const.EXDEV then
		ok, code, msg = fs.copyr(src, dest)
		if ok then
			ok, code, msg = fs.remover(src)
		end
	end
	return ok, code, msg
end

return fs
