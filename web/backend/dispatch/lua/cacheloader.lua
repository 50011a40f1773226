-- Switches the module cache on before other modules load, when the
-- interface's settings ask for it. The cache is optional: settings that
-- cannot be read (no bus yet) leave it off rather than failing the request.
local ok, enable = pcall(function()
	local section = require("yuvo.config").ccache
	return section and section.enable
end)
if ok and enable == "1" then
	require("yuvo.ccache").cache_ondemand()
end
