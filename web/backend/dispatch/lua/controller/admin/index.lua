-- The logout endpoint: ends the request's session in the RPC daemon and
-- expires the cookie; always back to the script's root URL.
local util = require "yuvo.util"
local http = require "yuvo.http"
local dispatcher = require "yuvo.dispatcher"
local auth = require "yuvo.dispatcher.auth"

local M = {}

function M.action_logout()
	local sid = dispatcher.context.authsession
	if sid then
		util.vesk("session", "destroy", {vesk_rpc_session = sid})
		http.header("Set-Cookie", auth.logout_cookie(dispatcher.build_url()))
	end
	http.redirect(dispatcher.build_url())
end

return M
