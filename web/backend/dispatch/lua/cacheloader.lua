-- Switches the module cache on before other modules load, when the
-- interface's settings ask for it.
local config = require "yuvo.config"
local ccache = require "yuvo.ccache"

local main = config.ccache
if main and main.enable == "1" then
	ccache.cache_ondemand()
end
