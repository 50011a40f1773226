-- Templates: found below the view directory, compiled once per process
-- and rendered in an environment of their own over the view namespace
-- and the caller's scope.
local util = require "yuvo.util"
local parser = require "yuvo.template.parser"

local error, getfenv, pcall, rawset, require, setfenv, setmetatable, tostring, type =
	error, getfenv, pcall, rawset, require, setfenv, setmetatable, tostring, type

local M = {}

M.context = util.threadlocal()

-- Compiled functions of named templates; never the text templates.
M.cache = setmetatable({}, {__mode = "v"})

local default_viewdir = "/usr/lib/lua/yuvo/view"

-- The view directory is read from the interface's settings on first use,
-- so that loading this module never talks to the bus.
local function read_viewdir()
	local ok, config = pcall(require, "yuvo.config")
	if ok and type(config) == "table" then
		local found, section = pcall(function()
			return config.template
		end)
		if found and type(section) == "table" and type(section.viewdir) == "string" then
			return section.viewdir
		end
	end
	return default_viewdir
end

setmetatable(M, {
	__index = function(t, key)
		if key == "viewdir" then
			local dir = read_viewdir()
			rawset(t, "viewdir", dir)
			return dir
		end
	end,
})

M.Template = util.class()

function M.Template.__init__(self, name, template)
	if name then
		self.name = name
		self.template = M.cache[name]
	else
		self.name = "[string]"
	end
	if self.template then
		return
	end
	local source, err, _
	if name then
		source = M.viewdir .. "/" .. name .. ".htm"
		self.template, _, err = parser.parse(source)
	else
		source = "[string]"
		self.template, _, err = parser.parse_string(template)
	end
	if not self.template then
		error("Failed to load template '" .. self.name .. "'.\n" ..
			"Error while parsing template '" .. source .. "':\n" ..
			tostring(err or "Unknown syntax error"), 0)
	end
	if name then
		M.cache[name] = self.template
	end
end

function M.Template.render(self, scope)
	scope = scope or getfenv(2)
	local viewns = M.context.viewns
	local env
	local function include(name)
		M.Template(name):render(env)
	end
	env = setmetatable({}, {
		__index = function(_, key)
			local v
			if viewns then
				v = viewns[key]
			end
			if v == nil then
				v = scope[key]
			end
			if v == nil and key == "include" then
				v = include
			end
			return v
		end,
	})
	setfenv(self.template, env)
	local ok, err = util.copcall(self.template)
	if not ok then
		error("Failed to execute template '" .. self.name .. "'.\n" ..
			"A runtime error occurred: " .. tostring(err or "(nil)"), 0)
	end
end

function M.render(name, scope)
	return M.Template(name):render(scope or getfenv(2))
end

function M.render_string(template, scope)
	return M.Template(nil, template):render(scope or getfenv(2))
end

return M
