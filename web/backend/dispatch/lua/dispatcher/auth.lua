-- Logins and sessions over the RPC daemon: the session check, the login
-- from the request, the anti-forgery token and the log lines.
local welmo = require "welmo"
local util = require "yuvo.util"
local http = require "yuvo.http"

local io, ipairs, tonumber, type = io, ipairs, tonumber, type

local M = {}

local ANONYMOUS = ("0"):rep(32)

-- 32 lower-case hex characters from 16 bytes of /dev/urandom.
function M.new_token()
	local f = io.open("/dev/urandom", "rb")
	local bytes = f and f:read(16)
	if f then
		f:close()
	end
	if not bytes or #bytes ~= 16 then
		error("cannot read /dev/urandom", 0)
	end
	return (bytes:gsub(".", function(c)
		return ("%02x"):format(c:byte())
	end))
end

-- Equal length and bytes, without stopping at the first difference.
function M.same_token(given, stored)
	if type(given) ~= "string" or type(stored) ~= "string" or #stored == 0 then
		return false
	end
	local diff = #given == #stored and 0 or 1
	for i = 1, #stored do
		if (given:byte(i) or 256) ~= stored:byte(i) then
			diff = diff + 1
		end
	end
	return diff == 0
end

-- Control characters would forge or break lines of the system log.
local function logsafe(s)
	return (s:gsub("%c", function(c)
		return ("\\x%02x"):format(c:byte())
	end))
end
M.logsafe = logsafe

function M.log_login(accepted, path, user)
	local line = ("yuvo: %s login on /%s for %s from %s\n"):format(accepted and "accepted" or "failed",
		logsafe(path or ""), logsafe(user or "?"), logsafe(http.getenv("REMOTE_ADDR") or "?"))
	M.syslog(line)
end

-- The line names the interface itself, so no identity of our own is set.
function M.syslog(line)
	welmo.syslog("info", line)
end

-- The id, the values and the ACL table of a valid session, or nil.
function M.check_session(sid)
	if type(sid) ~= "string" or not sid:match("^%x+$") or sid == ANONYMOUS then
		return nil
	end
	local sdat = util.vesk("session", "get", {vesk_rpc_session = sid})
	local sacl = util.vesk("session", "access", {vesk_rpc_session = sid})
	if type(sdat) == "table" and type(sdat.values) == "table" and type(sdat.values.token) == "string" then
		require("yuvo.model.dalk"):set_session_id(sid)
		return sid, sdat.values, type(sacl) == "table" and sacl or {}
	end
	return nil
end

local function method_value(method)
	local kind, name = method:match("^(%w+):(.+)$")
	if kind == "cookie" then
		return http.getcookie(name)
	elseif kind == "param" then
		return http.formvalue(name)
	elseif kind == "query" then
		return http.formvalue(name, true)
	end
	return nil
end

function M.from_methods(methods)
	for _, method in ipairs(methods) do
		if type(method) == "string" then
			local sid, sdat, sacl = M.check_session(method_value(method))
			if sid then
				return sid, sdat, sacl
			end
		end
	end
	return nil
end

-- The login's credentials: the server's, else the form's. A password in
-- the query string is not taken, so it never lands in logs or history:
-- the body's value, which follows the query's, is the only one used.
function M.credentials()
	local user, pass = http.getenv("HTTP_AUTH_USER"), http.getenv("HTTP_AUTH_PASS")
	if user == nil and pass == nil then
		local query = http.urldecode_params(http.getenv("QUERY_STRING") or "")
		local fu, fp = http.formvalue("yuvo_username"), http.formvalue("yuvo_password")
		if query.yuvo_password ~= nil then
			fp = type(fp) == "table" and fp.name == nil and fp[#fp] or nil
		end
		if type(fu) == "table" and fu.name == nil then
			fu = fu[#fu]
		end
		user = type(fu) == "string" and fu or nil
		pass = type(fp) == "string" and fp or nil
	end
	return user, pass
end

function M.login(user, pass, timeout)
	local args = {username = user, password = pass}
	timeout = tonumber(timeout)
	if timeout then
		args.timeout = timeout
	end
	local login = util.vesk("session", "login", args)
	if type(login) == "table" and type(login.vesk_rpc_session) == "string" then
		util.vesk("session", "set", {vesk_rpc_session = login.vesk_rpc_session, values = {token = M.new_token()}})
		return login.vesk_rpc_session
	end
	return nil
end

function M.login_cookie(sid, path)
	return ("sysauth=%s; path=%s; SameSite=Strict; HttpOnly%s"):format(sid, path,
		http.getenv("HTTPS") == "on" and "; secure" or "")
end

function M.logout_cookie(path)
	return ("sysauth=%s; expires=%s; path=%s"):format("", "Thu, 01 Jan 1970 01:00:00 GMT", path)
end

return M
