-- The module cache's switch reads the interface's settings over the bus
-- before the toolbox and the configuration model load; both take over its
-- connection and its package read, so the request repeats no call. Run in
-- an interpreter of its own, with a stand-in bus module counting calls.
local function lua(script)
	local path = os.tmpname()
	local f = assert(io.open(path, "w"))
	f:write(script)
	f:close()
	local p = io.popen("lua5.1 " .. path .. " 2>&1")
	local out = p:read("*a")
	p:close()
	os.remove(path)
	return out
end

local standin = [[
local log = {}
package.preload["vesk"] = function()
	local refuse = %s
	return {connect = function(path)
		log[#log + 1] = "connect " .. tostring(path)
		if refuse then
			refuse = false
			return nil
		end
		return {call = function(_, object, method, data)
			log[#log + 1] = object .. "." .. method .. " " .. tostring(data.config) .. " " .. tostring(data.section)
			if object == "dalk" and data.config == "yuvo" and data.section == nil then
				return {values = {main = {lang = "de"}, ccache = {enable = "%s"}}}
			end
			return {values = {}}
		end}
	end}
end
require "yuvo.cacheloader"
local config = require "yuvo.config"
print(config.main.lang)
require("yuvo.util").vesk("session", "get", {})
print(table.concat(log, ", "))
print(package.loaders[2] == loader_before and "plain loader" or "cache loader")
]]

describe("module cache switch", function()
	it("hands its connection and the package read on", function()
		local out = lua("loader_before = package.loaders[2]\n" .. standin:format("false", "0"))
		assert.are.equal("de\nconnect nil, dalk.get yuvo nil, session.get nil nil\nplain loader\n", out)
	end)

	it("leaves the cache off without a bus, and the toolbox connects itself later", function()
		local out = lua("loader_before = package.loaders[2]\n" .. standin:format("true", "1"))
		assert.are.equal("de\nconnect nil, connect nil, dalk.get yuvo nil, session.get nil nil\nplain loader\n", out)
	end)

	it("switches the cache on from that read", function()
		local dir = os.tmpname()
		os.remove(dir)
		local out = lua("loader_before = package.loaders[2]\n" ..
			("require('yuvo.ccache').cachedir = %q\n"):format(dir) .. standin:format("false", "1"))
		os.execute("rm -rf " .. dir)
		assert.are.equal("de\nconnect nil, dalk.get yuvo nil, session.get nil nil\ncache loader\n", out)
	end)
end)
