-- Endpoints of the browser application below admin: the translation table,
-- the JSON-RPC fallback of the bus endpoint, the menu and logout.
-- The dispatcher loads every controller on each request, so whatever only
-- one endpoint needs is loaded inside it.
local util = require "yuvo.util"
local http = require "yuvo.http"
local dispatcher = require "yuvo.dispatcher"
local auth = require "yuvo.dispatcher.auth"

local ipairs, next, pairs, table, type = ipairs, next, pairs, table, type

local M = {}

function M.action_logout()
	local sid = dispatcher.context.authsession
	if sid then
		util.vesk("session", "destroy", {vesk_rpc_session = sid})
		http.header("Set-Cookie", auth.logout_cookie(dispatcher.build_url()))
	end
	http.redirect(dispatcher.build_url())
end

--
-- Translations
--

-- Every archive of the language goes into the table, so the tag names
-- each of them: the base archive first, then the others in name order.
-- Without the base archive nothing is cached.
local function catalogue_tag(dir, lang)
	local fs = require("welmo").fs
	dir = dir:gsub("/+$", "")
	local base = ("%s/base.%s.ymo"):format(dir, lang)
	local st = fs.stat(base)
	if not st or st.type ~= "reg" then
		return nil
	end
	local function triple(s)
		return ("%x-%x-%x"):format(s.ino, s.size, s.mtime)
	end
	local parts = {triple(st)}
	for path in fs.glob(("%s/*.%s.ymo"):format(dir, lang)) do
		if path ~= base then
			local other = fs.stat(path)
			if other and other.type == "reg" then
				parts[#parts + 1] = triple(other)
			end
		end
	end
	return table.concat(parts, "-")
end

function M.action_translations(lang)
	local i18n = require "yuvo.i18n"
	if type(lang) == "string" and #lang > 0 then
		local active = i18n.setlanguage(lang)
		local tag = active and catalogue_tag(i18n.i18ndir, active)
		if tag then
			http.header("Cache-Control", "public, max-age=31536000")
			http.header("ETag", tag)
		end
	end
	http.prepare_content("application/javascript; charset=utf-8")
	http.write("window.TR=")
	http.write_json(i18n.dump())
end

--
-- The bus fallback
--

-- The same bound as the HTTP server's own bus endpoint: the body is held
-- in memory while it is parsed.
M.VESK_BODY_MAX = 1024 * 1024

local ANONYMOUS = ("0"):rep(32)

local type_names = {[1] = "array", [2] = "object", [3] = "string", [5] = "number", [7] = "boolean", [8] = "double"}

local function rpc_error(id, code, message)
	return {jsonrpc = "2.0", id = id, error = {code = code, message = message}}
end

local function rpc_result(id, result)
	return {jsonrpc = "2.0", id = id, result = result}
end

local function is_array(t)
	return type(t) == "table" and type(next(t)) == "number"
end

local function rpc_list(id, params)
	if params == nil or (type(params) == "table" and next(params) == nil) then
		return rpc_result(id, util.vesk() or {})
	elseif not is_array(params) then
		return rpc_error(id, -32602, "Invalid parameters")
	end
	for i = 1, table.maxn(params) do
		if type(params[i]) ~= "string" then
			return rpc_error(id, -32602, "Invalid parameters")
		end
	end
	local result = {}
	for _, name in ipairs(params) do
		local sig = #name > 0 and util.vesk(name)
		if type(sig) == "table" then
			local methods = {}
			for method, args in pairs(sig) do
				local types = {}
				if type(args) == "table" then
					for arg, code in pairs(args) do
						types[arg] = type_names[code] or "unknown"
					end
				end
				methods[method] = types
			end
			result[name] = methods
		end
	end
	return rpc_result(id, result)
end

local function rpc_call(id, params)
	if not is_array(params) or table.maxn(params) < 3 then
		return rpc_error(nil, -32600, "Invalid parameters")
	end
	local sid, object, method, args = params[1], params[2], params[3], params[4]
	if type(sid) ~= "string" or type(object) ~= "string" or type(method) ~= "string" or #object == 0 or
		#method == 0 then
		return rpc_error(nil, -32600, "Invalid parameters")
	end
	if args == nil then
		args = {}
	end
	if type(args) ~= "table" or args.vesk_rpc_session ~= nil then
		return rpc_error(id, -32602, "Invalid parameters")
	end
	if sid == ANONYMOUS and dispatcher.context.authsession then
		sid = dispatcher.context.authsession
	end
	local access = util.vesk("session", "access",
		{vesk_rpc_session = sid, scope = "vesk", object = object, ["function"] = method})
	if type(access) ~= "table" or access.access ~= true then
		return rpc_error(id, -32002, "Access denied")
	end
	args.vesk_rpc_session = sid
	local reply, code = util.vesk(object, method, args)
	if reply == nil then
		return rpc_result(id, {code})
	elseif type(reply) == "table" and next(reply) ~= nil then
		return rpc_result(id, {0, reply})
	end
	return rpc_result(id, {0})
end

local function rpc_one(req)
	if type(req) ~= "table" or is_array(req) or type(req.method) ~= "string" or req.jsonrpc ~= "2.0" or
		req.id == nil then
		return rpc_error(nil, -32600, "Invalid request")
	end
	-- A failing bus connection is an error of this request, not of the reply.
	local ok, reply = util.copcall(function()
		if req.method == "call" then
			return rpc_call(req.id, req.params)
		elseif req.method == "list" then
			return rpc_list(req.id, req.params)
		end
		return rpc_error(req.id, -32601, "Method not found")
	end)
	if not ok then
		return rpc_error(req.id, -32603, "Internal error")
	end
	return reply
end

-- Reads a non-form body into an incremental JSON parser; the reading
-- stops at the first parse error or past the bound. A form body is parsed
-- as a form and leaves the parser empty.
local function read_json_body()
	local parser = require("yuvo.jsonc").new()
	if not parser then
		return nil
	end
	local total, complete, failed = 0, false, false
	http.setfilehandler(function(meta, chunk)
		if failed or meta.file ~= nil or not chunk or #chunk == 0 then
			return true
		end
		total = total + #chunk
		if total > M.VESK_BODY_MAX then
			failed = true
			return false
		end
		if complete then
			return true
		end
		local done = parser:parse(chunk)
		if done == nil then
			failed = true
			return false
		end
		complete = done
		return true
	end)
	http.content()
	if failed then
		return nil
	end
	return parser:get()
end

function M.action_vesk()
	local msg = read_json_body()
	local reply
	if type(msg) ~= "table" then
		reply = rpc_error(nil, -32700, "Parse error")
	elseif is_array(msg) then
		reply = {}
		for i = 1, table.maxn(msg) do
			reply[i] = rpc_one(msg[i])
		end
	else
		reply = rpc_one(msg)
	end
	http.prepare_content("application/json")
	http.write_json(reply)
end

--
-- The menu
--

function M.action_menu()
	local acl = util.vesk("session", "access", {vesk_rpc_session = http.getcookie("sysauth")})
	local tree = dispatcher.menu_json(type(acl) == "table" and acl or {})
	http.prepare_content("application/json")
	http.write_json(tree)
end

return M
