-- Request dispatch: the path below the CGI script is walked through the
-- menu tree; authentication, ACL, method and token checks come before the
-- node's action runs. All output goes through yuvo.http's reply messages.
local util = require "yuvo.util"
local http = require "yuvo.http"
local welmo = require "welmo"
local menu = require "yuvo.dispatcher.menu"
local auth = require "yuvo.dispatcher.auth"

local error, getfenv, ipairs, next, pairs, rawget, rawset, require, setmetatable, tonumber, tostring, type =
	error, getfenv, ipairs, next, pairs, rawget, rawset, require, setmetatable, tonumber, tostring, type
local package, select, table, unpack, _G = package, select, table, unpack, _G

local M = {}

M.context = util.threadlocal()
local context = M.context

-- Templates reach the loaded modules by name, as yuvo.http or
-- yuvo.model.dalk, without the modules registering globals.
local function modules(prefix)
	return setmetatable({}, {__index = function(_, key)
		local name = prefix .. "." .. key
		local mod = package.loaded[name]
		if mod ~= nil then
			return mod
		end
		for loaded in pairs(package.loaded) do
			if loaded:sub(1, #name + 1) == name .. "." then
				return modules(name)
			end
		end
		return nil
	end})
end
M.modules = modules("yuvo")

--
-- URLs and texts
--

function M.build_url(...)
	local path = {...}
	local url = {http.getenv("SCRIPT_NAME") or ""}
	for _, p in ipairs(path) do
		if type(p) == "string" and p:match("^[a-zA-Z0-9_%-%.%%/,;]+$") then
			url[#url + 1] = "/"
			url[#url + 1] = p
		end
	end
	if #path == 0 then
		url[#url + 1] = "/"
	end
	return table.concat(url, "")
end

function M.translate(text)
	return require("yuvo.i18n").translate(text)
end

function M._(text)
	return text
end

--
-- Error replies
--

function M.error404(message)
	http.status(404, "Not Found")
	message = message or "Not Found"
	local function render()
		local template = require "yuvo.template"
		template.render("error404", {message = message})
	end
	if not util.copcall(render) then
		http.prepare_content("text/plain")
		http.write(message)
	end
	return false
end

function M.error500(message)
	util.perror(message)
	if not context.template_header_sent then
		http.status(500, "Internal Server Error")
		http.prepare_content("text/plain")
		http.write(message)
	else
		local ok = util.copcall(function()
			require("yuvo.template").render("error500", {message = message})
		end)
		if not ok then
			http.prepare_content("text/plain")
			http.write(message)
		end
	end
	return false
end

--
-- The menu tree
--

function M.createtree_json()
	return menu.createtree_json(M.indexcache)
end

-- Controller modules register nodes through index functions; no module of
-- this system does, so the registry is the list of such modules found.
function M.createindex()
	local index = {}
	local base = (M.controllerdir or util.libpath() .. "/controller") .. "/"
	for _, pattern in ipairs({"*.lua", "*/*.lua"}) do
		for path in welmo.fs.glob(base .. pattern) do
			local name = "yuvo.controller." .. path:sub(#base + 1):gsub("%.lua$", ""):gsub("/", ".")
			local mod = require(name)
			if mod == true then
				error("Invalid controller file found\n" .. "The file '" .. path ..
					"' contains an invalid module line.\n" ..
					"Please verify whether the module name is set to '" .. name ..
					"' - It must correspond to the file path!", 0)
			end
			if type(mod) == "table" and type(mod.index) == "function" then
				index[name] = mod.index
			end
		end
	end
	return index
end

-- The nodes that controller modules register, once per request. The
-- registration functions are loaded only when some module has an index
-- function to run.
function M.createtree()
	if not context.registry then
		local index = M.createindex()
		context.registry = next(index) and require("yuvo.dispatcher.registry").createtree(index, M) or {}
	end
	return context.registry
end

function M.menu_json(acl)
	local tree = context.menutree
	if not tree then
		tree = M.createtree_json()
		context.menutree = tree
	end
	local reg = M.createtree()
	local registered = next(reg) and require("yuvo.dispatcher.registry").convert(reg) or nil
	-- Merging builds the result's nodes afresh and never writes to the
	-- file tree, so the same tree serves every call of the request.
	return menu.menu_json(tree, registered, acl)
end

function M.lookup(...)
	local segs = {}
	for i = 1, select("#", ...) do
		for seg in tostring((select(i, ...))):gmatch("[^/]+") do
			segs[#segs + 1] = seg
		end
	end
	local node = M.createtree()
	for i, seg in ipairs(segs) do
		node = type(node.nodes) == "table" and node.nodes[seg]
		if not node then
			return nil
		end
		if node.leaf or i == #segs then
			return node, M.build_url(table.concat(segs, "/"))
		end
	end
	return nil
end

--
-- Checks
--

local function post_asked(action)
	if type(action) ~= "table" then
		return false
	end
	if action.post == true then
		return true
	end
	if type(action.post) == "table" then
		for field, want in pairs(action.post) do
			local have = http.formvalue(field)
			if want == true then
				if have == nil then
					return false
				end
			elseif have ~= want then
				return false
			end
		end
		return true
	end
	return false
end

function M.test_post_security()
	if http.getenv("REQUEST_METHOD") ~= "POST" then
		http.status(405, "Method Not Allowed")
		http.header("Allow", "POST")
		return false
	end
	local given = http.formvalue("token")
	local stored = context.authtoken
	-- No authentication: neither side has a token.
	if given == nil and stored == nil then
		return true
	end
	if not auth.same_token(given, stored) then
		http.status(403, "Forbidden")
		require("yuvo.template").render("csrftoken", {})
		return false
	end
	return true
end

--
-- The view namespace and the theme
--

local function compiles(name)
	local template = require "yuvo.template"
	return util.copcall(template.Template, name)
end

local function prepare_view()
	local template = require "yuvo.template"
	local config = require "yuvo.config"
	local i18n = require "yuvo.i18n"
	local xml = require "yuvo.xml"
	local main = config.main or {}
	local media = main.mediaurlbase
	local function theme_of(url)
		return type(url) == "string" and url:match("([^/]+)/*$")
	end
	if not (theme_of(media) and compiles("themes/" .. theme_of(media) .. "/header")) then
		media = nil
		for k, v in pairs(config.themes or {}) do
			if k:sub(1, 1) ~= "." and theme_of(v) and compiles("themes/" .. theme_of(v) .. "/header") then
				media = v
				break
			end
		end
		if not media then
			error("No valid theme found", 0)
		end
	end

	local function ifattr(cond, key, val, noescape)
		if not cond then
			return ""
		end
		local env = getfenv(3)
		local scope = type(env.self) == "table" and env.self
		if val == nil then
			val = env[key]
			if type(val) == "function" then
				val = nil
			end
			if val == nil and scope then
				val = scope[key]
				if type(val) == "function" then
					val = nil
				end
			end
		end
		if val == nil then
			val = ""
		end
		if type(val) == "table" then
			if next(val) == nil then
				return ""
			end
			val = require("yuvo.jsonc").stringify(val)
		end
		val = tostring(val)
		if not noescape then
			val = xml.pcdata(val)
		end
		return (" %s=\"%s\""):format(key, val)
	end

	local viewns = setmetatable({}, {__index = function(_, key)
		if key == "controller" then
			return M.build_url()
		elseif key == "REQUEST_URI" then
			return M.build_url(unpack(context.requestpath or {}))
		elseif key == "FULL_REQUEST_URI" then
			local q = http.getenv("QUERY_STRING") or ""
			return (http.getenv("SCRIPT_NAME") or "") .. (http.getenv("PATH_INFO") or "") ..
				(#q > 0 and "?" .. q or "")
		elseif key == "token" then
			return context.authtoken
		end
		if key == "yuvo" then
			return _G.yuvo or M.modules
		end
		return _G[key]
	end})
	viewns.write = http.write
	viewns.include = function(name)
		template.Template(name):render(getfenv(2))
	end
	viewns.translate = i18n.translate
	viewns.translatef = i18n.translatef
	viewns.export = function(k, v)
		if rawget(viewns, k) == nil then
			rawset(viewns, k, v)
		end
	end
	viewns.striptags = xml.striptags
	viewns.pcdata = xml.pcdata
	viewns.media = media
	viewns.theme = theme_of(media)
	viewns.resource = main.resourcebase
	viewns.ifattr = ifattr
	viewns.attr = function(...)
		return ifattr(true, ...)
	end
	viewns.url = M.build_url
	template.context.viewns = viewns
end

--
-- Dispatch
--

local function clone_path(p)
	local c = {}
	for i, s in ipairs(p) do
		c[i] = s
	end
	return c
end

local function login_page(user)
	context.path = {}
	http.status(403, "Forbidden")
	http.header("X-Yuvo-Login-Required", "yes")
	local template = require "yuvo.template"
	local scope = {duser = "root", fuser = user}
	local theme = template.context.viewns and template.context.viewns.theme
	local ok = theme and util.copcall(function()
		template.render("themes/" .. theme .. "/sysauth", scope)
	end)
	if not ok then
		template.render("sysauth", scope)
	end
end

local function authenticate(spec, is_first)
	local sid, sdat, sacl = auth.from_methods(spec.methods)
	if not sid and spec.login == true then
		local user, pass = auth.credentials()
		local reqpath = table.concat(context.requestpath or {}, "/")
		if user and pass then
			local timeout = ((require("yuvo.config").sauth) or {}).sessiontime
			local new = auth.login(user, pass, timeout)
			if new then
				auth.log_login(true, reqpath, user)
				sid = auth.check_session(new)
			else
				auth.log_login(false, reqpath, user)
			end
		end
		if not sid then
			login_page(user)
			return false
		end
		http.header("Set-Cookie", auth.login_cookie(sid, M.build_url()))
		http.redirect(M.build_url(unpack(context.requestpath or {})))
		return false
	elseif not sid then
		http.status(403, "Forbidden")
		http.header("X-Yuvo-Login-Required", "yes")
		return false
	end
	context.authsession = sid
	context.authtoken = sdat.token
	context.authuser = sdat.username
	context.authacl = sacl
	return true
end

-- Supplementary groups go first, while the process may still drop them;
-- any failure ends the request before the action runs.
local function switch_identity(user, group)
	if not welmo.setgroups() then
		error("cannot drop supplementary groups", 0)
	end
	if group and not welmo.setgid(group) then
		error("cannot switch to group " .. group, 0)
	end
	if user and not welmo.setuid(user) then
		error("cannot switch to user " .. user, 0)
	end
end

local function not_found(tree, path)
	if not menu.firstchild(tree, {}, true) then
		return M.error404("No root node was registered, this usually happens if no module was installed.\n" ..
			"Install yuvo-mod-admin-full and retry. " ..
			"If the module is already installed, try removing the /tmp/yuvo-indexcache file.")
	end
	return M.error404("No page is registered at '/" .. table.concat(path, "/") .. "'.\n" ..
		"If this url belongs to an extension, make sure it is properly installed.\n" ..
		"If the extension was recently installed, try removing the /tmp/yuvo-indexcache file.")
end

local function run_call(action, args)
	local ok, mod = util.copcall(require, action.module)
	if not ok then
		return M.error500("Failed to execute call dispatcher target for entry '/" ..
			table.concat(context.path, "/") .. "'.\n" .. "The called action terminated with an exception:\n" ..
			tostring(mod))
	end
	local fname = action["function"]
	local fn = type(mod) == "table" and mod[fname]
	if fn == nil then
		error("Cannot resolve function \"" .. tostring(fname) .. "\". Is it misspelled or local?", 0)
	elseif type(fn) ~= "function" then
		error("The symbol \"" .. tostring(fname) .. "\" does not refer to a function but data " ..
			"of type \"" .. type(fn) .. "\".", 0)
	end
	local callargs = {}
	if type(action.parameters) == "table" then
		for _, v in ipairs(action.parameters) do
			callargs[#callargs + 1] = v
		end
	end
	for _, v in ipairs(args) do
		callargs[#callargs + 1] = v
	end
	local cok, err = util.copcall(fn, unpack(callargs))
	if not cok then
		return M.error500("Failed to execute call dispatcher target for entry '/" ..
			table.concat(context.path, "/") .. "'.\n" .. "The called action terminated with an exception:\n" ..
			tostring(err))
	end
end

function M.dispatch(request)
	local tree = M.menu_json()
	local node, path, args = tree, {}, {}
	local auth_spec, cors, setuser, setgroup = tree.auth, tree.cors, tree.setuser, tree.setgroup
	local acl, seen = {}, {}
	local i = 1
	while i <= #request do
		local seg = request[i]
		local child = type(node.children) == "table" and node.children[seg]
		if not child or child.satisfied == false then
			node = nil
			break
		end
		node = child
		path[#path + 1] = seg
		if type(node.auth) == "table" then
			auth_spec = node.auth
		end
		if node.cors ~= nil then
			cors = node.cors
		end
		setuser = node.setuser or setuser
		setgroup = node.setgroup or setgroup
		if type(node.depends) == "table" and type(node.depends.acl) == "table" then
			for _, g in ipairs(node.depends.acl) do
				if not seen[g] then
					seen[g] = true
					acl[#acl + 1] = g
				end
			end
		end
		i = i + 1
		if node.wildcard then
			for j = i, #request do
				args[#args + 1] = request[j]
			end
			break
		end
	end

	prepare_view()

	context.args = args
	context.path = path
	context.dispatched = node
	if not context.requestpath then
		local rp = clone_path(path)
		for _, a in ipairs(args) do
			rp[#rp + 1] = a
		end
		context.requestpath = rp
		context.requestargs = args
		context.requested = node
	end

	if type(auth_spec) == "table" and type(auth_spec.methods) == "table" and #auth_spec.methods > 0 and
		not context.authsession then
		if not authenticate(auth_spec) then
			return
		end
	end

	if #acl > 0 then
		local ro = menu.check_acl(acl, context.authacl)
		if ro == nil then
			http.status(403, "Forbidden")
			return
		end
		if node then
			node.readonly = ro
		end
	end

	local action = node and node.action
	if type(action) == "table" and action.type == "arcombine" and type(action.targets) == "table" then
		action = #args > 0 and action.targets[2] or action.targets[1]
	end

	if cors and http.getenv("REQUEST_METHOD") == "OPTIONS" then
		http.status(200, "OK")
		http.header("Access-Control-Allow-Origin", http.getenv("HTTP_ORIGIN") or "*")
		http.header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
		return
	end

	if post_asked(node and node.action and node.action.type ~= "arcombine" and node.action or action) then
		if not M.test_post_security() then
			return
		end
	end

	if setgroup or setuser then
		switch_identity(setuser, setgroup)
	end

	local kind = type(action) == "table" and action.type
	local template = require "yuvo.template"
	if kind == "view" then
		template.render("view", {view = action.path})
	elseif kind == "template" then
		template.render(action.path, M)
	elseif kind == "call" then
		run_call(action, args)
	elseif kind == "firstchild" then
		local sub = menu.firstchild(node, path, action.recurse)
		if sub then
			M.dispatch(sub)
		else
			template.render("empty_node_placeholder", M)
		end
	elseif kind == "alias" then
		local sub = {}
		for seg in tostring(action.path or ""):gmatch("[^/]+") do
			sub[#sub + 1] = seg
		end
		for _, a in ipairs(args) do
			sub[#sub + 1] = a
		end
		M.dispatch(sub)
	elseif kind == "rewrite" then
		local sub = {}
		for seg in tostring(action.path or ""):gmatch("[^/]+") do
			sub[#sub + 1] = seg
		end
		local full = clone_path(path)
		for _, a in ipairs(args) do
			full[#full + 1] = a
		end
		for k = (tonumber(action.remove) or 0) + 1, #full do
			sub[#sub + 1] = full[k]
		end
		M.dispatch(sub)
	elseif kind == "cbi" or kind == "form" then
		local ok, err = util.copcall(require, "yuvo.cbi")
		if not ok then
			return M.error500(tostring(err))
		end
		M.error500("legacy form targets are not supported")
	else
		return not_found(tree, path)
	end
end

--
-- The request
--

local function choose_language()
	local config = require "yuvo.config"
	local main = config.main
	if type(main) ~= "table" then
		error("/etc/config/yuvo seems to be corrupt, unable to find section 'main'", 0)
	end
	local lang = main.lang or "auto"
	if lang == "auto" then
		local langs = config.languages or {}
		local accept = http.getenv("HTTP_ACCEPT_LANGUAGE") or ""
		for tok in accept:gmatch("[%w_-]+") do
			local ll, cc = tok:match("^(%l%l)[_-](%a%a)$")
			if ll then
				local full = ll .. "_" .. cc:lower()
				if langs[full] then
					lang = full
					break
				elseif langs[ll] then
					lang = ll
					break
				end
			elseif langs[tok] then
				lang = tok
				break
			end
		end
	end
	if lang == "auto" then
		lang = "en"
	end
	require("yuvo.i18n").setlanguage(lang)
end

function M.httpdispatch(request, prefix)
	http.context.request = request
	local r = {}
	context.request = r
	for _, seg in ipairs(prefix or {}) do
		r[#r + 1] = seg
	end
	local pathinfo = http.urldecode(request:getenv("PATH_INFO") or "", true)
	for seg in pathinfo:gmatch("[^/%z]+") do
		r[#r + 1] = seg
	end

	choose_language()

	util.coxpcall(function()
		M.dispatch(context.request)
	end, M.error500)

	http.close()
end

return M
