-- The older registration interface of controller modules: their index
-- functions register nodes through entry(), node(), call() and the other
-- functions, and the registered nodes are converted into menu tree nodes.
local xml = require "yuvo.xml"
local menu = require "yuvo.dispatcher.menu"
local welmo = require "welmo"
local util = require "yuvo.util"

local getfenv, ipairs, next, pairs, select, setfenv, setmetatable, table, tostring, type, unpack, _G =
	getfenv, ipairs, next, pairs, select, setfenv, setmetatable, table, tostring, type, unpack, _G

local M = {}

local function segments(...)
	local out = {}
	for i = 1, select("#", ...) do
		for seg in tostring((select(i, ...))):gmatch("[^/]+") do
			out[#out + 1] = seg
		end
	end
	return out
end

-- The registration functions over one registry tree; `current` names the
-- module whose index function runs.
function M.functions(root, state)
	local F = {}
	local function walk(path, create)
		local node = root
		for _, seg in ipairs(path) do
			node.nodes = node.nodes or {}
			if not node.nodes[seg] then
				if not create then
					return nil
				end
				node.nodes[seg] = {}
			end
			node = node.nodes[seg]
		end
		return node
	end
	function F.node(...)
		return walk(segments(...), true)
	end
	function F.get(...)
		return walk(segments(...), false)
	end
	function F.entry(path, target, title, order)
		local c = F.node(unpack(path))
		c.target, c.title, c.order, c.module = target, title, order, state.current
		return c
	end
	function F.assign(path, clone, title, order)
		local c = F.node(unpack(path))
		c.clone, c.title, c.order, c.module = clone, title, order, state.current
		return c
	end
	function F.call(name, ...)
		return {type = "call", ["function"] = name, parameters = {...}}
	end
	function F.post(name, ...)
		return {type = "call", ["function"] = name, parameters = {...}, post = true}
	end
	function F.post_on(cond, name, ...)
		return {type = "call", ["function"] = name, parameters = {...}, post = cond}
	end
	function F.template(name)
		return {type = "template", path = name}
	end
	function F.view(name)
		return {type = "view", path = name}
	end
	function F.alias(...)
		return {type = "alias", path = table.concat(segments(...), "/")}
	end
	function F.rewrite(n, ...)
		return {type = "rewrite", remove = n, path = table.concat(segments(...), "/")}
	end
	function F.firstchild()
		return {type = "firstchild"}
	end
	function F.firstnode()
		return {type = "firstchild", recurse = true}
	end
	function F.arcombine(a, b)
		return {type = "arcombine", targets = {a, b}}
	end
	function F.cbi(model, config)
		return {type = "cbi", path = model, config = config, post = {["cbi.submit"] = true}}
	end
	function F.form(model)
		return {type = "form", path = model, post = {["cbi.submit"] = true}}
	end
	return F
end

-- Runs every index function with the registration functions in scope.
function M.createtree(index, extra)
	local root, state = {}, {}
	local F = M.functions(root, state)
	local scope = setmetatable({}, {__index = function(_, k)
		local v = F[k]
		if v == nil and extra then
			v = extra[k]
		end
		if v == nil then
			v = _G[k]
		end
		return v
	end})
	for name, fn in util.kspairs(index) do
		state.current = name
		local saved = getfenv(fn)
		setfenv(fn, scope)
		fn()
		setfenv(fn, saved)
	end
	return root
end

local function fs_kind(path)
	local st = welmo.fs.stat(path)
	if st and st.type == "dir" then
		return "directory"
	elseif path:find("/s?bin/") then
		return "executable"
	end
	return "file"
end

local function convert_target(t, module)
	if type(t) ~= "table" then
		return nil
	end
	local out = {}
	for k, v in pairs(t) do
		out[k] = v
	end
	if out.type == "call" then
		out.module = module
		if type(out.parameters) == "table" and #out.parameters == 0 then
			out.parameters = nil
		end
	elseif out.type == "arcombine" then
		out.targets = {convert_target(t.targets[1], module), convert_target(t.targets[2], module)}
	end
	return out
end

-- Registered nodes to tree nodes.
function M.convert(reg, root)
	root = root or reg
	local node = {}
	local target = reg.target
	if reg.clone then
		local src = root
		for _, seg in ipairs(reg.clone) do
			src = src and src.nodes and src.nodes[seg]
		end
		target = src and src.target
	end
	node.action = convert_target(target, reg.module)
	if node.action and type(reg.title) == "string" then
		node.title = (xml.striptags(reg.title):gsub("^%s+", ""):gsub("%s+$", ""))
	end
	node.order = reg.order
	node.wildcard = reg.leaf and true or nil
	node.cors, node.setuser, node.setgroup = reg.cors, reg.setuser, reg.setgroup
	local depends = {}
	if type(reg.file_depends) == "table" then
		depends.fs = {}
		for _, p in ipairs(reg.file_depends) do
			depends.fs[p] = fs_kind(p)
		end
	end
	if type(reg.dalk_depends) == "table" then
		depends.dalk = reg.dalk_depends
	end
	if type(reg.acl_depends) == "table" then
		depends.acl = reg.acl_depends
	end
	if next(depends) then
		node.depends = depends
	end
	if reg.sysauth_authenticator == "htmlauth" then
		node.auth = {login = true, methods = {"cookie:sysauth"}}
	elseif reg.module == "yuvo.controller.rpc" and reg.name == "rpc" then
		node.auth = {login = false, methods = {"query:auth", "cookie:sysauth"}}
	elseif reg.module == "yuvo.controller.admin.dalk" then
		node.auth = {login = false, methods = {"param:sid"}}
	elseif reg.sysauth == false then
		node.auth = {}
	end
	node.satisfied = menu.check_depends(node)
	if reg.nodes then
		node.children = {}
		for name, child in pairs(reg.nodes) do
			child.name = name
			node.children[name] = M.convert(child, root)
		end
	end
	return node
end

return M
