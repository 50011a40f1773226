-- A request through the CGI front end with a stand-in bus: the sessions
-- and configuration the dispatcher asks for, and the reply's bytes.
local util = require "yuvo.util"

local M = {}

local here = debug.getinfo(1, "S").source:match("^@(.*/)")
M.here = here

M.sh = dofile(here .. "sh.lua")

M.tmp = M.sh("mktemp -d /tmp/yuvo-dispatch.XXXXXX")

-- The templates of the image with the test theme beside them.
M.viewdir = M.tmp .. "/view"
M.sh(("mkdir -p %s && cp -r %s/usr/lib/lua/yuvo/view/. %s/ && cp -r %s../../view/tests/theme/. %s/"):format(
	M.viewdir, os.getenv("IMAGE_ROOT"), M.viewdir, here, M.viewdir))
require("yuvo.template").viewdir = M.viewdir

M.menudir = M.tmp .. "/menu.d"
os.execute("mkdir -p " .. M.menudir)
require("yuvo.dispatcher.menu").menudir = M.menudir
-- The image's own controller (logout) is reached by its module name only.
require("yuvo.dispatcher").controllerdir = M.tmp .. "/no-controllers"

function M.put(path, text)
	local f = assert(io.open(path, "w"))
	f:write(text)
	f:close()
end

function M.default_config()
	return {
		yuvo = {
			main = {[".type"] = "core", [".name"] = "main", lang = "auto",
				mediaurlbase = "/yuvo-static/testtheme", resourcebase = "/yuvo-static/resources"},
			languages = {[".type"] = "internal", [".name"] = "languages"},
			sauth = {[".type"] = "internal", [".name"] = "sauth", sessiontime = "3600"},
			themes = {[".type"] = "internal", [".name"] = "themes"},
			apply = {[".type"] = "internal", [".name"] = "apply", rollback = "30", holdoff = "0"},
		},
	}
end

-- The stand-in bus: sessions by id with values and ACL groups, one user
-- root with password "secret", configuration packages as tables.
M.bus = {}
function M.reset()
	M.bus = {
		config = M.default_config(),
		sessions = {},
		calls = {},
		rollback = nil,
		logins = {},
	}
	-- The settings are read once per process: each request is a fresh one.
	package.loaded["yuvo.config"] = nil
	require("yuvo.model.dalk"):set_session_id(nil)
end

function M.session(id, values, groups)
	M.bus.sessions[id] = {values = values or {}, groups = groups or {}}
end

local counter = 0
local handlers = {}
function handlers.session(method, args)
	local s = M.bus.sessions[args.vesk_rpc_session]
	if method == "get" then
		if args.vesk_rpc_session == ("0"):rep(32) and M.bus.rollback then
			return {values = {rollback = M.bus.rollback}}
		end
		return s and {values = s.values} or nil, 4
	elseif method == "access" then
		return s and {["access-group"] = s.groups} or nil, 4
	elseif method == "set" then
		if not s then
			return nil, 4
		end
		for k, v in pairs(args.values or {}) do
			s.values[k] = v
		end
		return {}
	elseif method == "login" then
		M.bus.logins[#M.bus.logins + 1] = args
		if args.username == "root" and args.password == "secret" then
			counter = counter + 1
			local id = ("%032x"):format(counter + 0xabc000)
			M.session(id, {username = "root"}, {["yuvo-test"] = {"read", "write"}})
			return {vesk_rpc_session = id}
		end
		return nil, 6
	elseif method == "destroy" then
		M.bus.sessions[args.vesk_rpc_session] = nil
		return {}
	end
	return nil, 3
end
function handlers.dalk(method, args)
	if method == "get" then
		local pkg = M.bus.config[args.config]
		if not pkg then
			return nil, 4
		end
		if args.section then
			local s = pkg[args.section]
			if not s then
				return nil, 4
			end
			if args.option then
				return s[args.option] and {value = s[args.option]} or nil, 4
			end
			return {values = s}
		end
		return {values = pkg}
	end
	return nil, 3
end

util.vesk = function(object, method, args)
	M.bus.calls[#M.bus.calls + 1] = object .. "." .. method
	local h = handlers[object]
	if h then
		return h(method, args or {})
	end
	return nil, 3
end

-- Runs one request: env holds the CGI variables, body the standard input.
-- Returns the reply's bytes and what went to standard error.
function M.request(env, body)
	local cgi = require "yuvo.sgi.cgi"
	env.SCRIPT_NAME = env.SCRIPT_NAME or "/cgi-bin/yuvo"
	if body then
		env.CONTENT_LENGTH = env.CONTENT_LENGTH or tostring(#body)
		env.CONTENT_TYPE = env.CONTENT_TYPE or "application/x-www-form-urlencoded"
	end
	local pos = 1
	local input = {
		read = function(_, n)
			if not body or pos > #body then
				return nil
			end
			local chunk = body:sub(pos, pos + n - 1)
			pos = pos + #chunk
			M.reads = M.reads or {}
			M.reads[#M.reads + 1] = #chunk
			return chunk
		end,
		close = function() end,
	}
	local out, err = {}, {}
	local output = {
		write = function(self, ...)
			if self.closed then
				error("write after close")
			end
			for _, s in ipairs({...}) do
				out[#out + 1] = s
			end
		end,
		flush = function() end,
		close = function(self)
			self.closed = true
		end,
	}
	local errout = {write = function(_, s) err[#err + 1] = s end}
	M.reads = {}
	cgi.run(env, input, output, errout)
	return table.concat(out), table.concat(err)
end

-- Status line and headers (without CR) and the body of a reply.
function M.split(reply)
	local head, body = reply:match("^(.-)\r\n\r\n(.*)$")
	local lines = {}
	for line in (head or ""):gmatch("[^\r\n]+") do
		lines[#lines + 1] = line
	end
	return lines, body
end

return M
