-- Controller functions the test menu routes to.
local http = require "yuvo.http"
local dispatcher = require "yuvo.dispatcher"
local M = {}

function M.echo(...)
	http.prepare_content("text/plain")
	http.write("args=" .. table.concat({...}, ",") .. ";path=" .. table.concat(dispatcher.context.path, "/") ..
		";requestpath=" .. table.concat(dispatcher.context.requestpath, "/"))
end

function M.fails()
	error("controller failed", 0)
end

M.data = 42

function M.lang()
	http.prepare_content("text/plain")
	http.write(tostring(require("yuvo.i18n").context.lang))
end

-- The identity the action runs with.
function M.ident()
	local f = io.open("/proc/self/status")
	local status = f:read("*a")
	f:close()
	http.prepare_content("text/plain")
	http.write("uid=" .. require("welmo").getuid() .. " groups=" .. (status:match("\nGroups:[ \t]*([^\n]*)") or "?"))
end

return M
