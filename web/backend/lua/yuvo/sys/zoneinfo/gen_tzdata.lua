-- lua5.1 gen_tzdata.lua <zone list> <zoneinfo directory> <output>
-- Writes the time zone table module: {name, POSIX TZ rule} pairs sorted by
-- the shown name (underscores as spaces). The rule is the footer line of
-- each compiled zone file.
local list, dir, out = arg[1], arg[2], arg[3]

local zones = {}
for line in io.lines(list) do
	if line ~= "" and not line:match("^#") then
		local fh = assert(io.open(dir .. "/" .. line, "rb"), "missing zone file for " .. line)
		local data = fh:read("*a")
		fh:close()
		local rule = data:match("\n([^\n]*)\n$")
		assert(data:sub(1, 4) == "TZif" and rule and rule ~= "", "no rule in zone file of " .. line)
		zones[#zones + 1] = {(line:gsub("_", " ")), rule}
	end
end
table.sort(zones, function(a, b) return a[1] < b[1] end)

local lines = {"-- Generated at build time from the compiled zone files.", "return {"}
for _, z in ipairs(zones) do
	lines[#lines + 1] = string.format("\t{%q, %q},", z[1], z[2])
end
lines[#lines + 1] = "}"
local fh = assert(io.open(out .. ".tmp", "w"))
fh:write(table.concat(lines, "\n"), "\n")
fh:close()
assert(os.rename(out .. ".tmp", out))
