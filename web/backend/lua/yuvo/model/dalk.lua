-- The configuration model: every read, staged change, commit and apply is a
-- call of the RPC daemon's `dalk` object under the web session's id, so the
-- daemon applies the session's access rights and keeps its changes apart.
-- The module is its own cursor.
local os, table, string = os, table, string
local type, pairs, ipairs, select, tonumber, require = type, pairs, ipairs, select, tonumber, require

local util = require("yuvo.util")

local M = {}

-- The all-zero session holds the system-wide rollback record.
local ANONYMOUS = string.rep("0", 32)

local ERRSTR = {
	"Invalid command",
	"Invalid argument",
	"Method not found",
	"Entry not found",
	"No data",
	"Permission denied",
	"Timeout",
	"Not supported",
	"Unknown error",
	"Connection failed",
}

local session_id = nil

local function call(cmd, args)
	if type(args) == "table" and session_id then
		args.vesk_rpc_session = session_id
	end
	return util.vesk("dalk", cmd, args)
end

-- true, or false and the status text
local function done(reply, code)
	if reply == nil then
		return false, ERRSTR[code]
	end
	return true
end

function M.cursor()
	return M
end

function M.cursor_state()
	return M
end

function M.substate(self)
	return self
end

function M.get_confdir()
	return "/etc/config"
end

function M.get_savedir()
	return "/tmp/.dalk"
end

function M.get_session_id()
	return session_id
end

function M.set_confdir()
	return false
end

function M.set_savedir()
	return false
end

function M.set_session_id(_, id)
	session_id = id
	return true
end

function M.load()
	return true
end

function M.save()
	return true
end

function M.unload()
	return true
end

function M.changes(_, config)
	local rv, err = call("changes", {config = config})
	if type(rv) == "table" then
		return type(rv.changes) == "table" and rv.changes or {}
	end
	return nil, ERRSTR[err]
end

function M.revert(_, config)
	return done(call("revert", {config = config}))
end

function M.commit(_, config)
	return done(call("commit", {config = config}))
end

function M.apply(self, rollback)
	if rollback then
		local sys = require("yuvo.sys")
		local window = self:get("yuvo", "apply", "rollback")
		window = type(window) == "string" and (tonumber(window) or 0) or 90
		if window < 90 then
			window = 90
		end
		local rv, err = call("apply", {timeout = window, rollback = true})
		if rv == nil then
			return false, ERRSTR[err]
		end
		local token = sys.uniqueid(16)
		util.vesk("session", "set", {
			vesk_rpc_session = ANONYMOUS,
			values = {rollback = {token = token, session = session_id, timeout = os.time() + window}},
		})
		return token
	end

	local rv, err = call("changes", {})
	if rv == nil then
		return false, ERRSTR[err]
	end
	if type(rv.changes) == "table" then
		for config in pairs(rv.changes) do
			local ok, cerr = done(call("commit", {config = config}))
			if not ok then
				return false, cerr
			end
		end
	end
	return done(call("apply", {rollback = false}))
end

-- Tokens are compared without stopping at the first difference.
local function same_token(given, stored)
	if type(given) ~= "string" or type(stored) ~= "string" then
		return false
	end
	local diff = #given == #stored and 0 or 1
	for i = 1, #stored do
		local a = given:byte(i) or 256
		if a ~= stored:byte(i) then
			diff = diff + 1
		end
	end
	return diff == 0
end

-- Confirms or rolls back the pending apply in the session that made it,
-- then forgets the pending record.
local function settle(applier, method)
	local rv, err = util.vesk("dalk", method, {vesk_rpc_session = applier})
	if rv == nil then
		return false, ERRSTR[err]
	end
	util.vesk("session", "set", {vesk_rpc_session = ANONYMOUS, values = {rollback = {}}})
	return true
end

function M.confirm(self, token)
	local pending, _, applier, stored = self:rollback_pending()
	if not pending then
		return false, ERRSTR[5]
	end
	if not same_token(token, stored) then
		return false, ERRSTR[6]
	end
	return settle(applier, "confirm")
end

function M.rollback(self)
	local pending, _, applier = self:rollback_pending()
	if not pending then
		return false, ERRSTR[5]
	end
	return settle(applier, "rollback")
end

function M.rollback_pending()
	local rv, err = util.vesk("session", "get", {vesk_rpc_session = ANONYMOUS, keys = {"rollback"}})
	local now = os.time()
	local rec = type(rv) == "table" and type(rv.values) == "table" and rv.values.rollback
	if type(rec) == "table" and type(rec.token) == "string" and type(rec.session) == "string" and
		type(rec.timeout) == "number" and rec.timeout > now then
		return true, rec.timeout - now, rec.session, rec.token
	end
	return false, ERRSTR[err]
end

function M.foreach(_, config, stype, callback)
	if type(callback) ~= "function" then
		return false, ERRSTR[2]
	end
	local rv, err = call("get", {config = config, type = stype})
	if type(rv) ~= "table" or type(rv.values) ~= "table" then
		return false, err and ERRSTR[err] or ERRSTR[5]
	end
	local sections, position = {}, 0
	for _, s in pairs(rv.values) do
		if type(s) == "table" then
			position = position + 1
			sections[#sections + 1] = {index = tonumber(s[".index"]) or position, section = s}
		end
	end
	table.sort(sections, function(a, b) return a.index < b.index end)
	local visited = false
	for _, entry in ipairs(sections) do
		visited = true
		if callback(entry.section) == false then
			break
		end
	end
	return visited
end

local function get(cmd, self, config, section, option)
	if section == nil then
		return
	elseif type(option) == "string" and option:byte(1) ~= 46 then
		local rv, err = call(cmd, {config = config, section = section, option = option})
		if type(rv) == "table" then
			return rv.value
		end
		return false, ERRSTR[err]
	elseif option == nil then
		local values = self:get_all(config, section)
		if values then
			return values[".type"], values[".name"]
		end
		return nil
	end
	return false, ERRSTR[2]
end

function M.get(...)
	return get("get", ...)
end

function M.get_state(...)
	return get("state", ...)
end

function M.get_all(_, config, section)
	local rv, err = call("get", {config = config, section = section})
	if type(rv) == "table" then
		return rv.values
	elseif err then
		return false, ERRSTR[err]
	end
	return nil
end

local function truthy(val)
	return val == "1" or val == "true" or val == "yes" or val == "on"
end

function M.get_bool(self, ...)
	return truthy(self:get(...))
end

function M.get_first(self, config, stype, option, default)
	local rv = default
	self:foreach(config, stype, function(s)
		local val = not option and s[".name"] or s[option]
		if type(default) == "number" then
			val = tonumber(val)
		elseif type(default) == "boolean" then
			val = truthy(val)
		end
		if val ~= nil then
			rv = val
			return false
		end
	end)
	return rv
end

function M.get_list(self, config, section, option)
	if config and section and option then
		local val = self:get(config, section, option)
		if type(val) == "table" then
			return val
		elseif type(val) == "string" then
			return {val}
		end
	end
	return {}
end

function M.section(_, config, stype, name, values)
	local rv, err = call("add", {config = config, type = stype, name = name, values = values})
	if type(rv) == "table" then
		return rv.section
	end
	return false, ERRSTR[err]
end

function M.add(self, config, stype)
	return self:section(config, stype)
end

function M.set(self, config, section, option, ...)
	if select("#", ...) == 0 then
		local sname, err = self:section(config, option, section)
		return not not sname, err
	end
	local value = ...
	return done(call("set", {config = config, section = section, values = {[option] = value}}))
end

function M.set_list(self, config, section, option, value)
	if section == nil or option == nil then
		return false
	elseif value == nil or (type(value) == "table" and #value == 0) then
		return self:delete(config, section, option)
	elseif type(value) == "table" then
		return self:set(config, section, option, value)
	end
	return self:set(config, section, option, {value})
end

function M.tset(_, config, section, values)
	return done(call("set", {config = config, section = section, values = values}))
end

function M.reorder(self, config, section, index)
	local sections
	if type(section) == "string" and type(index) == "number" then
		local slots, pos = {}, 0
		self:foreach(config, nil, function(s)
			local name = s[".name"]
			if name == section then
				slots[index] = name
			else
				if pos == index then
					pos = pos + 1
				end
				slots[pos] = name
				pos = pos + 1
			end
		end)
		local order = {}
		for k in pairs(slots) do
			order[#order + 1] = k
		end
		table.sort(order)
		sections = {}
		for i, k in ipairs(order) do
			sections[i] = slots[k]
		end
	elseif type(section) == "table" then
		sections = section
	else
		return false, ERRSTR[2]
	end
	return done(call("order", {config = config, sections = sections}))
end

function M.delete(_, config, section, option)
	return done(call("delete", {config = config, section = section, option = option}))
end

function M.delete_all(_, config, stype, comparator)
	local rv, err
	if type(comparator) == "table" then
		rv, err = call("delete", {config = config, type = stype, match = comparator})
	elseif type(comparator) == "function" then
		local sections = call("get", {config = config, type = stype})
		rv = true
		if type(sections) == "table" and type(sections.values) == "table" then
			for name, s in pairs(sections.values) do
				if comparator(s) then
					rv, err = call("delete", {config = config, section = name})
				end
			end
		end
	elseif comparator == nil then
		rv, err = call("delete", {config = config, type = stype})
	else
		return false, ERRSTR[2]
	end
	return done(rv, err)
end

return M
