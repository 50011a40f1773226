-- The text escapers for pages, also reachable as string methods.
local parser = require "yuvo.template.parser"

local string, tostring = string, tostring

local M = {}

function M.pcdata(value)
	return value and parser.pcdata(tostring(value))
end

function M.striptags(value)
	return value and parser.striptags(tostring(value))
end

string.pcdata = M.pcdata -- luacheck: ignore
string.striptags = M.striptags -- luacheck: ignore

return M
