-- The time zone table (`TZ`) and the offsets of zone abbreviations
-- (`OFFSET`), each loaded on first use.
local require, rawset, setmetatable = require, rawset, setmetatable

local sources = {
	TZ = "yuvo.sys.zoneinfo.tzdata",
	OFFSET = "yuvo.sys.zoneinfo.tzoffset",
}

return setmetatable({}, {
	__index = function(t, key)
		local module = sources[key]
		if module then
			local value = require(module)
			rawset(t, key, value)
			return value
		end
	end,
})
