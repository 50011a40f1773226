-- The CGI front end's standard output: the server takes the end of the
-- output for the end of the reply, so it must come when the dispatcher
-- closes the reply, while the process still runs.
local here = debug.getinfo(1, "S").source:match("^@(.*/)")
local sh = dofile(here .. "sh.lua")

local function slurp(path)
	local f = io.open(path)
	local text = f and f:read("*a") or ""
	if f then
		f:close()
	end
	return text
end

describe("CGI output", function()
	it("ends when the reply is closed, before the script finishes, and takes no later writes", function()
		local d = sh("mktemp -d /tmp/yuvo-cgi-end.XXXXXX")
		local f = io.open(d .. "/run.lua", "w")
		f:write([[
local http = require "yuvo.http"
local dispatcher = require "yuvo.dispatcher"
dispatcher.httpdispatch = function()
	http.status(200, "OK")
	http.prepare_content("text/plain")
	http.write("done")
	http.close()
end
require("yuvo.sgi.cgi").run({PATH_INFO = "/", REQUEST_METHOD = "GET"})
io.write("late")
io.flush()
-- Holds the process until the reader has seen the end of the output.
local go = io.open(arg[1])
go:read("*l")
go:close()
]])
		f:close()
		-- Without the early end the reader never sees it, the script waits
		-- for the reader, and the time-out ends both.
		os.execute(([[cd %s && mkfifo go reply && timeout 20 sh -c '
			lua5.1 run.lua go > reply &
			cat reply > out && echo eof >> log && echo > go
			wait $! && echo exited >> log']]):format(d))
		assert.are.equal("eof\nexited\n", slurp(d .. "/log"))
		local out = slurp(d .. "/out")
		assert.truthy(out:find("\r\n\r\ndone$"))
		os.execute("rm -rf " .. d)
	end)
end)
