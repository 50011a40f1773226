-- The sections of the interface's own package, read through the
-- configuration model on first use and kept for the rest of the request.
-- Before a session is known one read brings the whole package, so the
-- sections a request asks for cost one bus call together; a section first
-- asked under a session is read under that session, with its staged changes.
local package, pcall, require, rawset, setmetatable, type = package, pcall, require, rawset, setmetatable, type

local config = {}

local ok, model = pcall(require, "yuvo.model.dalk")
if ok then
	-- The package read without a session; false once that read failed.
	-- The module cache's switch may have read it already.
	local early = package.loaded["yuvo.cacheloader"]
	local whole = type(early) == "table" and type(early.yuvo) == "table" and early.yuvo or nil
	setmetatable(config, {
		__index = function(t, section)
			local cursor = model:cursor()
			local values
			if cursor:get_session_id() == nil then
				if whole == nil then
					local all = cursor:get_all("yuvo")
					whole = type(all) == "table" and all or false
				end
				if whole then
					values = whole[section]
					if type(values) == "table" then
						rawset(t, section, values)
						return values
					end
					return nil
				end
			end
			values = cursor:get_all("yuvo", section)
			if type(values) == "table" then
				rawset(t, section, values)
				return values
			end
			return nil
		end,
	})
end

return config
