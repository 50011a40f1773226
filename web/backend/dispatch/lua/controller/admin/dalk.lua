-- The endpoints of the changes dialog: apply with and without rollback,
-- confirm and revert the caller's staged configuration. The model's error
-- text is the reply's status.
local http = require "yuvo.http"
local util = require "yuvo.util"

local type = type

local M = {}

local statuses = {
	["Invalid command"] = 400,
	["Invalid argument"] = 400,
	["Method not found"] = 404,
	["Entry not found"] = 404,
	["No data"] = 204,
	["Permission denied"] = 403,
	["Timeout"] = 504,
	["Not supported"] = 500,
	["Unknown error"] = 500,
	["Connection failed"] = 503,
}

local function reply_status(err)
	local text = type(err) == "string" and err or "OK"
	local code = statuses[text] or 200
	http.status(code, text)
	if code ~= 204 then
		http.prepare_content("text/plain")
		http.write(text)
	end
end
M.reply_status = reply_status

local function model()
	return require("yuvo.model.dalk"):cursor()
end

function M.action_apply_rollback()
	local token, err = model():apply(true)
	if token then
		http.prepare_content("application/json")
		http.write_json({token = token})
	else
		reply_status(err)
	end
end

function M.action_apply_unchecked()
	local _, err = model():apply(false)
	reply_status(err)
end

function M.action_confirm()
	local token = http.formvalue("token")
	local _, err = model():confirm(token)
	reply_status(err)
end

-- Package by package in name order; the first failure ends the walk.
function M.action_revert()
	local cursor = model()
	local changes, err = cursor:changes()
	if type(changes) == "table" then
		for name in util.kspairs(changes) do
			local ok, rerr = cursor:revert(name)
			if not ok then
				err = rerr or "Unknown error"
				break
			end
		end
	end
	reply_status(err)
end

return M
