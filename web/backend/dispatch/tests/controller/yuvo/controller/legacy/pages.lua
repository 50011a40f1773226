-- A controller module registering nodes through the older interface.
local M = {}

function M.index()
	entry({"legacy"}, firstchild(), "<b>Legacy</b>", 50).sysauth_authenticator = "htmlauth"
	entry({"legacy", "hello"}, call("hello", "x"), "Hello", 1)
	local w = entry({"legacy", "args"}, call("hello"), "Args", 2)
	w.leaf = true
	entry({"legacy", "form"}, post("hello"), "Post", 3)
	entry({"legacy", "tools"}, nil, "No action", 4)
	entry({"legacy", "deps"}, template("x"), "Deps", 5).file_depends = {"/nonexistent/yuvo/bin/tool"}
	assign({"legacy", "again"}, {"legacy", "hello"}, "Again", 6)
end

function M.hello(...)
	local http = require "yuvo.http"
	http.prepare_content("text/plain")
	http.write("hello " .. table.concat({...}, ","))
end

return M
