-- The sections of the interface's own package, read through the
-- configuration model on first use and kept for the rest of the request.
local pcall, require, rawset, setmetatable, type = pcall, require, rawset, setmetatable, type

local config = {}

local ok, model = pcall(require, "yuvo.model.dalk")
if ok then
	setmetatable(config, {
		__index = function(t, section)
			local values = model:cursor():get_all("yuvo", section)
			if type(values) == "table" then
				rawset(t, section, values)
				return values
			end
			return nil
		end,
	})
end

return config
