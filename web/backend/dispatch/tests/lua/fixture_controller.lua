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

return M
