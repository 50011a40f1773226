-- Switches the module cache on before other modules load, when the
-- interface's settings ask for it. The settings are read with the bus module
-- alone, so that the configuration model and the toolbox come from the cache
-- as well; the connection and the package read serve the rest of the request
-- (yuvo.util and yuvo.config take them from here), so no call is repeated.
-- The cache is optional: settings that cannot be read (no bus yet) leave it
-- off rather than failing the request.
local pcall, require, type = pcall, require, type

local M = {}

pcall(function()
	local conn = require("vesk").connect()
	if conn then
		M.connection = conn
		local reply = conn:call("dalk", "get", {config = "yuvo"})
		if type(reply) == "table" and type(reply.values) == "table" then
			M.yuvo = reply.values
		end
	end
end)

local section = M.yuvo and M.yuvo.ccache
if type(section) == "table" and section.enable == "1" then
	require("yuvo.ccache").cache_ondemand()
end

return M
