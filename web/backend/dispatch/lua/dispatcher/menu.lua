-- The menu tree: built from the JSON files of the menu directory, merged,
-- checked against file, configuration and ACL dependencies, and kept in a
-- cache file named after the menu files' inode, time and size.
local welmo = require "welmo"
local json = require "yuvo.jsonc"
local fs = welmo.fs

local io, ipairs, next, pairs, table, tonumber, type = io, ipairs, next, pairs, table, tonumber, type

local M = {}

M.menudir = "/usr/share/yuvo/menu.d"

local taken = {
	title = "string",
	order = "number",
	action = "table",
	depends = "table",
	auth = "table",
	cors = "boolean",
	setuser = "string",
	setgroup = "string",
	wildcard = "boolean",
}

local function is_array(t)
	return type(t) == "table" and (t[1] ~= nil or next(t) == nil)
end

--
-- Dependencies
--

local function check_fs(cond)
	for path, kind in pairs(cond) do
		if type(path) == "string" then
			local st = fs.stat(path)
			if kind == "executable" then
				if not (st and st.type == "reg" and fs.access(path, "x")) then
					return false
				end
			elseif kind == "file" then
				if not (st and st.type == "reg") then
					return false
				end
			elseif kind == "directory" then
				if not (st and st.type == "dir") then
					return false
				end
				local it = fs.dir(path)
				local found = false
				for entry in it or function() end do
					if entry ~= "." and entry ~= ".." then
						found = true
						break
					end
				end
				if not found then
					return false
				end
			end
		end
	end
	return true
end

local function alternatives(cond, check)
	if is_array(cond) then
		for _, alt in ipairs(cond) do
			if type(alt) == "table" and check(alt) then
				return true
			end
		end
		return false
	end
	return check(cond)
end

local function option_holds(section, opts)
	if type(opts) == "string" then
		return section[".type"] == opts
	elseif opts == true then
		return true
	elseif type(opts) ~= "table" then
		return false
	end
	for name, want in pairs(opts) do
		local have = section[name]
		if type(have) == "table" then
			local found = false
			for _, v in ipairs(have) do
				if v == want then
					found = true
				end
			end
			if not found then
				return false
			end
		elseif want == true then
			if have == nil then
				return false
			end
		elseif have ~= want then
			return false
		end
	end
	return true
end

local function check_dalk(cond)
	local model = require "yuvo.model.dalk"
	local cursor = model:cursor()
	for package, sections in pairs(cond) do
		local all = cursor:get_all(package)
		if type(all) ~= "table" or next(all) == nil then
			return false
		end
		if type(sections) == "table" then
			for key, opts in pairs(sections) do
				local stype = type(key) == "string" and key:match("^@([%w_-]+)$")
				local ok = false
				if stype then
					for _, s in pairs(all) do
						if type(s) == "table" and s[".type"] == stype and option_holds(s, opts) then
							ok = true
							break
						end
					end
				elseif type(all[key]) == "table" then
					ok = option_holds(all[key], opts)
				end
				if not ok then
					return false
				end
			end
		elseif sections ~= true then
			return false
		end
	end
	return true
end

function M.check_depends(node)
	local dep = node.depends
	if type(dep) ~= "table" then
		return true
	end
	if type(dep.fs) == "table" and not alternatives(dep.fs, check_fs) then
		return false
	end
	if type(dep.dalk) == "table" and not alternatives(dep.dalk, check_dalk) then
		return false
	end
	return true
end

-- The groups of `acl` against the session's access-group table: nil when
-- one is not held, else true when none is held with write.
function M.check_acl(groups, acl)
	local held = type(acl) == "table" and type(acl["access-group"]) == "table" and acl["access-group"] or {}
	local writable = false
	for _, group in ipairs(groups) do
		local perms = held[group]
		local r, w = false, false
		if type(perms) == "table" then
			for _, p in ipairs(perms) do
				r = r or p == "read"
				w = w or p == "write"
			end
		end
		if not r and not w then
			return nil
		end
		writable = writable or w
	end
	return not writable
end

--
-- Building
--

function M.parse_files(files)
	local root = {action = {type = "firstchild", recurse = true}}
	for _, file in ipairs(files) do
		local f = io.open(file, "r")
		local data = f and json.parse(f:read("*a") or "")
		if f then
			f:close()
		end
		if type(data) == "table" and not is_array(data) then
			for key, spec in pairs(data) do
				if type(key) == "string" and type(spec) == "table" then
					local node, walked = root, false
					for seg in key:gmatch("[^/]+") do
						if seg == "*" then
							node.wildcard = true
							break
						end
						node.children = node.children or {}
						node.children[seg] = node.children[seg] or {}
						node = node.children[seg]
						walked = true
					end
					if walked then
						for k, t in pairs(taken) do
							if type(spec[k]) == t then
								node[k] = spec[k]
							end
						end
						node.satisfied = M.check_depends(spec)
					end
				end
			end
		end
	end
	return root
end

function M.list_files()
	local files = {}
	for path in fs.glob(M.menudir .. "/*.json") do
		files[#files + 1] = path
	end
	return files
end

-- The cache file's name from the files' inode, time and size, or nil.
function M.cache_name(prefix, files)
	local parts = {}
	for _, path in ipairs(files) do
		local st = fs.stat(path)
		if st then
			parts[#parts + 1] = ("%x"):format(st.ino)
			parts[#parts + 1] = ("%x"):format(st.mtime)
			parts[#parts + 1] = ("%x"):format(st.size)
		end
	end
	local hash = welmo.crypt(table.concat(parts, "|"), "$1$")
	if type(hash) ~= "string" or #hash ~= 26 then
		return nil
	end
	return prefix .. "." .. hash:sub(5):gsub("/", ".") .. ".json"
end

-- The directory holding the cache files must not let others replace them.
local function safe_dir(path, uid)
	local st = fs.stat(path)
	if not st or st.type ~= "dir" then
		return false
	end
	if st.uid == uid or st.uid == 0 then
		-- World-writable directories are fine only with the sticky bit.
		return not st.modestr:sub(8, 8):find("w") or st.modestr:sub(9, 9):find("[tT]") ~= nil
	end
	return false
end
M.safe_dir = safe_dir

local function read_cache(path, uid)
	local st = fs.lstat(path)
	if not st or st.type ~= "reg" or st.uid ~= uid or st.modestr ~= "rw-------" then
		return nil
	end
	local fd = welmo.open(path, "r")
	if not fd then
		return nil
	end
	local fst = fd:stat()
	if not fst or fst.ino ~= st.ino or fst.dev ~= st.dev then
		fd:close()
		return nil
	end
	local parts = {}
	while true do
		local chunk = fd:read(8192)
		if not chunk or #chunk == 0 then
			break
		end
		parts[#parts + 1] = chunk
	end
	fd:close()
	local tree = json.parse(table.concat(parts))
	return type(tree) == "table" and tree or nil
end

-- Written whole under a temporary name made with O_EXCL, then renamed.
function M.write_cache(path, text)
	local tmp = path .. ".tmp" .. welmo.getpid()
	local fd = welmo.open(tmp, welmo.open_flags("wronly", "creat", "excl"), "rw-------")
	if not fd then
		return false
	end
	local st = fd:stat()
	local ok = st and st.type == "reg" and st.nlink == 1 and st.modestr == "rw-------"
	local off = 0
	while ok and off < #text do
		local n = fd:write(text, off)
		ok = n and n > 0
		off = off + (n or 0)
	end
	fd:close()
	if ok and fs.rename(tmp, path) then
		return true
	end
	fs.unlink(tmp)
	return false
end

function M.createtree_json(prefix)
	local files = M.list_files()
	local cachefile
	if prefix then
		local uid = welmo.getuid()
		local dir = prefix:match("^(.*)/[^/]*$") or "."
		if safe_dir(dir, uid) then
			cachefile = M.cache_name(prefix, files)
		end
		if cachefile then
			local tree = read_cache(cachefile, uid)
			if tree then
				return tree
			end
			for old in fs.glob(prefix .. ".*.json") do
				fs.unlink(old)
			end
		end
	end
	local tree = M.parse_files(files)
	if cachefile then
		M.write_cache(cachefile, json.stringify(tree))
	end
	return tree
end

--
-- Merging and the per-session view
--

local function merge(dst, src)
	for k, v in pairs(src) do
		if k == "children" then
			dst.children = dst.children or {}
			for name, child in pairs(v) do
				dst.children[name] = dst.children[name] or {}
				merge(dst.children[name], child)
			end
		else
			dst[k] = v
		end
	end
	if type(dst.action) == "table" and dst.action.type == "firstchild" and
		(type(dst.children) ~= "table" or next(dst.children) == nil) then
		dst.satisfied = false
	end
end

local function apply_acl(node, acl)
	if type(node.children) == "table" then
		for _, child in pairs(node.children) do
			apply_acl(child, acl)
		end
	end
	local groups = type(node.depends) == "table" and node.depends.acl
	if type(groups) == "table" and #groups > 0 then
		local ro = M.check_acl(groups, acl)
		if ro == nil then
			node.satisfied = false
		elseif ro then
			node.readonly = true
		end
	end
end

function M.menu_json(filetree, registered, acl)
	local tree = {action = {type = "firstchild", recurse = true}}
	if registered then
		merge(tree, registered)
	end
	merge(tree, filetree)
	-- The root keeps its own action.
	tree.action = {type = "firstchild", recurse = true}
	tree.satisfied = nil
	if acl then
		apply_acl(tree, acl)
	end
	return tree
end

--
-- Children order and the first reachable child
--

function M.sorted_children(node)
	local list = {}
	if type(node.children) == "table" and not node.wildcard then
		for name, child in pairs(node.children) do
			list[#list + 1] = {name = name, node = child, order = tonumber(child.order) or 1000}
		end
	end
	table.sort(list, function(a, b)
		if a.order ~= b.order then
			return a.order < b.order
		end
		return a.name < b.name
	end)
	return list
end

local leaf_types = {cbi = true, form = true, view = true, template = true, arcombine = true}

local function find_recursive(node, path)
	for _, c in ipairs(M.sorted_children(node)) do
		local p = {}
		for i, s in ipairs(path) do
			p[i] = s
		end
		p[#p + 1] = c.name
		local found = find_recursive(c.node, p)
		if found then
			return found
		end
		if type(c.node.action) == "table" and leaf_types[c.node.action.type] then
			return p
		end
	end
	return nil
end

function M.firstchild(node, path, recurse)
	if recurse then
		return find_recursive(node, path)
	end
	local first = M.sorted_children(node)[1]
	if not first then
		return nil
	end
	local p = {}
	for i, s in ipairs(path) do
		p[i] = s
	end
	p[#p + 1] = first.name
	return p
end

return M
