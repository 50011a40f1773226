-- Writes a binary catalogue: the texts, then the index of 16-byte entries
-- sorted by key, then the index offset. Entries are {key text, value}
-- (hashed with the parser's hash) or {number, value} for a fixed key.
local parser = require "yuvo.template.parser"

local function be32(n)
	return string.char(math.floor(n / 16777216) % 256, math.floor(n / 65536) % 256,
		math.floor(n / 256) % 256, n % 256)
end

return function(path, entries)
	local texts, index = {}, {}
	local offset = 0
	for _, e in ipairs(entries) do
		local key = type(e[1]) == "number" and e[1] or parser.hash(e[1])
		index[#index + 1] = {key = key, value = parser.hash(e[2]), offset = offset, len = #e[2]}
		texts[#texts + 1] = e[2]
		offset = offset + #e[2]
	end
	table.sort(index, function(a, b)
		return a.key < b.key
	end)
	local out = {table.concat(texts)}
	for _, e in ipairs(index) do
		out[#out + 1] = be32(e.key) .. be32(e.value) .. be32(e.offset) .. be32(e.len)
	end
	out[#out + 1] = be32(offset)
	local f = assert(io.open(path, "wb"))
	f:write(table.concat(out))
	f:close()
end
