-- The request's language and its translation catalogue.
local util = require "yuvo.util"
local parser = require "yuvo.template.parser"

local debug, tostring, type = debug, tostring, type

local M = {}

-- The directory i18n beside this module.
M.i18ndir = (debug.getinfo(1, "S").source:match("^@(.*/)[^/]*$") or "/usr/lib/lua/yuvo/") .. "i18n/"
M.context = util.threadlocal()
M.default = "en"

local function activate(lang)
	return parser.load_catalog(lang, M.i18ndir) and parser.change_catalog(lang)
end

function M.setlanguage(lang)
	if type(lang) ~= "string" then
		return nil
	end
	local code, region = lang:match("^(%a%a)[%-_](%a%a)$")
	if not code then
		code = lang:match("^(%a%a)$")
		if not code then
			return nil
		end
	end
	local ctx = M.context
	if region then
		ctx.parent = code:lower()
		ctx.lang = ctx.parent .. "-" .. region:lower()
	else
		ctx.parent = nil
		ctx.lang = code:lower()
	end
	if activate(ctx.lang) then
		return ctx.lang
	end
	if ctx.parent and activate(ctx.parent) then
		return ctx.parent
	end
	return nil
end

function M.translate(key)
	return parser.translate(key) or key
end

function M.translatef(key, ...)
	return tostring(M.translate(key)):format(...)
end

function M.dump()
	local t = {}
	parser.get_translations(function(k, v)
		t[k] = v
	end)
	return t
end

return M
