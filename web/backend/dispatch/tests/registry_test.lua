-- Controller modules registering nodes: conversion into the menu tree and
-- dispatch of the converted nodes.
local here = debug.getinfo(1, "S").source:match("^@(.*/)")
package.path = here .. "lua/?.lua;" .. here .. "controller/?.lua;" .. package.path
local h = dofile(here .. "cgi_helper.lua")
local dispatcher = require "yuvo.dispatcher"

describe("controller registry", function()
	before_each(function()
		h.reset()
		os.execute("rm -f " .. h.menudir .. "/*")
		dispatcher.controllerdir = here .. "controller/yuvo/controller"
	end)
	after_each(function()
		dispatcher.controllerdir = h.tmp .. "/no-controllers"
	end)

	it("converts registered nodes", function()
		local tree
		local co = coroutine.create(function()
			tree = dispatcher.menu_json()
		end)
		assert(coroutine.resume(co))
		local legacy = tree.children.legacy
		assert.are.equal("Legacy", legacy.title)
		assert.are.same({login = true, methods = {"cookie:sysauth"}}, legacy.auth)
		local hello = legacy.children.hello
		assert.are.same({type = "call", module = "yuvo.controller.legacy.pages", ["function"] = "hello",
			parameters = {"x"}}, hello.action)
		assert.is_true(legacy.children.args.wildcard)
		assert.is_true(legacy.children.form.action.post)
		assert.is_nil(legacy.children.tools.title)
		assert.are.same({fs = {["/nonexistent/yuvo/bin/tool"] = "executable"}}, legacy.children.deps.depends)
		assert.is_false(legacy.children.deps.satisfied)
		assert.are.equal("hello", legacy.children.again.action["function"])
	end)

	it("dispatches a registered call with its parameters and arguments", function()
		h.session(("1"):rep(32), {token = "t", username = "root"}, {})
		local _, body = h.split(h.request({PATH_INFO = "/legacy/args/a/b", REQUEST_METHOD = "GET",
			HTTP_COOKIE = "sysauth=" .. ("1"):rep(32)}))
		assert.are.equal("hello a,b", body)
		local lines = h.split(h.request({PATH_INFO = "/legacy/hello", REQUEST_METHOD = "GET"}))
		assert.are.equal("Status: 403 Forbidden", lines[1])
	end)

	it("looks up the longest registered prefix", function()
		local co = coroutine.create(function()
			require("yuvo.http").context.request = require("yuvo.http").Request({SCRIPT_NAME = "/cgi-bin/yuvo"},
				function() end, function() end)
			local n1, u1 = dispatcher.lookup("legacy", "args/x/y")
			local n2 = dispatcher.lookup("legacy/nothere")
			return n1, u1, n2
		end)
		local _, n1, u1, n2 = coroutine.resume(co)
		assert.is_true(n1.leaf)
		assert.are.equal("/cgi-bin/yuvo/legacy/args/x/y", u1)
		assert.is_nil(n2)
	end)
end)
