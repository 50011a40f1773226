-- The environment object of the client, written by the page head as JSON
-- with its keys in a fixed order. JSON inside a script element has every
-- "<" escaped, so no value can close the element.
local json = require "yuvo.jsonc"
local http = require "yuvo.http"

local ipairs, math, next, pairs, table, tonumber, type = ipairs, math, next, pairs, table, tonumber, type

local M = {}

local function clamp(value, default, least)
	return math.max(tonumber(value) or default, least)
end

function M.script_json(value)
	return (json.stringify(value):gsub("<", "\\u003c"))
end

-- scope: the view namespace with the template's scope (media, resource,
-- rollback_token); ctx: the dispatcher's request context.
function M.build(scope, ctx, config)
	local main = config.main or {}
	local apply = config.apply or {}
	local node = ctx.dispatched
	if type(node) == "table" then
		node = {}
		for k, v in pairs(ctx.dispatched) do
			if k ~= "children" then
				node[k] = v
			end
		end
	end
	local keys = {
		{"token", ctx.authtoken},
		{"media", scope.media},
		{"resource", scope.resource},
		{"scriptname", http.getenv("SCRIPT_NAME")},
		{"pathinfo", http.getenv("PATH_INFO")},
		{"documentroot", http.getenv("DOCUMENT_ROOT")},
		{"requestpath", ctx.requestpath or {}},
		{"dispatchpath", ctx.path or {}},
		{"pollinterval", main.pollinterval or 5},
		{"veskpath", main.veskpath or "/vesk/"},
		{"sessionid", ctx.authsession},
		{"nodespec", node},
		{"apply_rollback", clamp(apply.rollback, 90, 90)},
		{"apply_holdoff", clamp(apply.holdoff, 4, 1)},
		{"apply_timeout", clamp(apply.timeout, 5, 1)},
		{"apply_display", clamp(apply.display, 1.5, 1)},
		{"rollback_token", scope.rollback_token},
	}
	local out = {}
	for _, kv in ipairs(keys) do
		if kv[2] ~= nil then
			local v = kv[2]
			-- Empty path arrays stay arrays.
			local text = (type(v) == "table" and #v == 0 and next(v) == nil) and "[ ]" or M.script_json(v)
			out[#out + 1] = M.script_json(kv[1]) .. ": " .. text
		end
	end
	return "{ " .. table.concat(out, ", ") .. " }"
end

return M
