-- Common toolbox of the server-side Lua code: classes, per-coroutine
-- storage, string helpers, serialisation, command execution, the bus
-- wrapper and protected calls that let page actions yield.
local io, table, string, coroutine, debug, math = io, table, string, coroutine, debug, math
local tostring, tonumber, type, pairs, ipairs, next, select = tostring, tonumber, type, pairs, ipairs, next, select
local setmetatable, getmetatable = setmetatable, getmetatable
local pcall, xpcall, error, require, loadstring, setfenv, unpack = pcall, xpcall, error, require, loadstring, setfenv,
	unpack

local M = {}

--
-- String operator and string library additions
--

local function str_mod(fmt, arg)
	if arg == nil then
		return fmt
	end
	local ok, res
	if type(arg) == "table" then
		local args, n = {}, #arg
		for i = 1, n do
			local v = arg[i]
			args[i] = type(v) == "userdata" and tostring(v) or v
		end
		ok, res = pcall(string.format, fmt, unpack(args, 1, n))
	else
		if type(arg) == "userdata" then
			arg = tostring(arg)
		end
		ok, res = pcall(string.format, fmt, arg)
	end
	if not ok then
		error(res, 2)
	end
	return res
end

getmetatable("").__mod = str_mod

--
-- Classes
--

local function instantiate(class, ...)
	local inst = setmetatable({}, {__index = class})
	if inst.__init__ then
		inst:__init__(...)
	end
	return inst
end

function M.class(base)
	return setmetatable({}, {__call = instantiate, __index = base})
end

function M.instanceof(object, class)
	local meta = getmetatable(object)
	while meta and meta.__index do
		if meta.__index == class then
			return true
		end
		meta = getmetatable(meta.__index)
	end
	return false
end

--
-- Per-coroutine storage
--

-- coroutine started by coxpcall -> context of the coroutine that started it
M.coxpt = setmetatable({}, {__mode = "kv"})
local coxpt = M.coxpt

local function current_context()
	local co = coroutine.running()
	return coxpt[co] or co or 0
end

function M.threadlocal(tbl)
	local contexts = setmetatable({}, {__mode = "k"})
	local meta = {}
	function meta.__index(_, key)
		local t = contexts[current_context()]
		return t and t[key]
	end
	function meta.__newindex(_, key, value)
		local ctx = current_context()
		local t = contexts[ctx]
		if not t then
			t = {}
			contexts[ctx] = t
		end
		t[key] = value
	end
	return setmetatable(tbl or {}, meta)
end

--
-- Debugging output
--

function M.perror(obj)
	return io.stderr:write(tostring(obj) .. "\n")
end

function M.dumptable(t, maxdepth, i, seen)
	i = i or 0
	seen = seen or setmetatable({}, {__mode = "k"})
	for k, v in pairs(t) do
		M.perror(string.rep("\t", i) .. tostring(k) .. "\t" .. tostring(v))
		if type(v) == "table" and (not maxdepth or i < maxdepth) then
			if not seen[v] then
				seen[v] = true
				M.dumptable(v, maxdepth, i + 1, seen)
			else
				M.perror(string.rep("\t", i) .. "*** RECURSION ***")
			end
		end
	end
end

--
-- String helpers
--

-- The encoders live in natives of their own; loading them on first use
-- keeps this module usable where they are not installed.
local function needs(module, who)
	local ok, lib = pcall(require, module)
	if not ok then
		error("yuvo.util.%s() needs the module %s, which is not available" % {who, module}, 3)
	end
	return lib
end

function M.pcdata(value)
	M.perror("yuvo.util.pcdata() has been replaced by yuvo.xml.pcdata() - Please update your code.")
	return needs("yuvo.xml", "pcdata").pcdata(value)
end

function M.striptags(value)
	M.perror("yuvo.util.striptags() has been replaced by yuvo.xml.striptags() - Please update your code.")
	return needs("yuvo.xml", "striptags").striptags(value)
end

function M.urlencode(value)
	if value == nil then
		return nil
	end
	local http = needs("yuvohttp", "urlencode")
	local str = tostring(value)
	return http.urlencode(str, http.ENCODE_IF_NEEDED + http.ENCODE_FULL) or str
end

function M.urldecode(value, decode_plus)
	if value == nil then
		return nil
	end
	local http = needs("yuvohttp", "urldecode")
	local flags = http.DECODE_IF_NEEDED
	if decode_plus then
		flags = flags + http.DECODE_PLUS
	end
	local str = tostring(value)
	return http.urldecode(str, flags) or str
end

function M.shellsqescape(value)
	return (tostring(value):gsub("'", "'\\''"))
end

function M.shellquote(value)
	if value == nil then
		return "''"
	end
	return "'" .. M.shellsqescape(value) .. "'"
end

function M.shellstartsqescape(value)
	value = tostring(value):gsub("^%-", "\\-")
	return M.shellsqescape(value)
end

function M.split(str, pat, max, regex)
	pat = pat or "\n"
	max = max or #str
	if #str == 0 then
		return {""}
	end
	if #pat == 0 then
		return nil
	end
	if max == 0 then
		return str
	end
	local t, c = {}, 1
	repeat
		local s, e = str:find(pat, c, not regex)
		-- a pattern that matches nothing would never move on
		if s and e < s then
			s, e = nil, nil
		end
		max = max - 1
		if s and max < 0 then
			t[#t + 1] = str:sub(c)
		else
			t[#t + 1] = str:sub(c, s and s - 1)
		end
		c = e and e + 1 or #str + 1
	until not s or max < 0
	return t
end

function M.trim(str)
	return (str:gsub("^%s*(.-)%s*$", "%1"))
end

function M.cmatch(str, pat)
	local count = 0
	for _ in str:gmatch(pat) do
		count = count + 1
	end
	return count
end

function M.imatch(v)
	if type(v) == "table" then
		local k = nil
		return function()
			k = next(v, k)
			return v[k]
		end
	elseif type(v) == "number" or type(v) == "boolean" then
		local pending = true
		return function()
			if pending then
				pending = false
				return tostring(v)
			end
		end
	elseif type(v) == "userdata" or type(v) == "string" then
		return tostring(v):gmatch("%S+")
	end
	return function() end
end

local unit_factors = {
	y = 60 * 60 * 24 * 366,
	m = 60 * 60 * 24 * 31,
	w = 60 * 60 * 24 * 7,
	d = 60 * 60 * 24,
	h = 60 * 60,
	min = 60,
	kb = 1024,
	mb = 1024 * 1024,
	gb = 1024 * 1024 * 1024,
	kib = 1000,
	mib = 1000 * 1000,
	gib = 1000 * 1000 * 1000,
}

function M.parse_units(ustr)
	local val = 0
	for term in ustr:lower():gmatch("[0-9%.]+[a-z]*") do
		local num = tonumber((term:gsub("[a-z]+$", ""))) or 0
		local unit = term:gsub("^[0-9%.]+", "")
		local factor = unit_factors[unit] or unit_factors[unit:sub(1, 1)]
		val = val + (factor and num * factor or num)
	end
	return val
end

-- luacheck: push ignore 142
string.split = M.split
string.trim = M.trim
string.cmatch = M.cmatch
string.parse_units = M.parse_units
-- luacheck: pop

--
-- Tables
--

function M.append(src, ...)
	for i = 1, select("#", ...) do
		local a = select(i, ...)
		if type(a) == "table" then
			for _, v in ipairs(a) do
				src[#src + 1] = v
			end
		else
			src[#src + 1] = a
		end
	end
	return src
end

function M.combine(...)
	return M.append({}, ...)
end

function M.contains(tbl, value)
	for k, v in pairs(tbl) do
		if value == v then
			return k
		end
	end
	return false
end

function M.update(t, updates)
	for k, v in pairs(updates) do
		t[k] = v
	end
end

function M.keys(t)
	local keys = {}
	if t then
		for k in M.kspairs(t) do
			keys[#keys + 1] = k
		end
	end
	return keys
end

function M.clone(object, deep)
	local copy = {}
	for k, v in pairs(object) do
		if deep and type(v) == "table" then
			v = M.clone(v, deep)
		end
		copy[k] = v
	end
	return setmetatable(copy, getmetatable(object))
end

--
-- Serialisation
--

local serialize_data

local function serialize_number(n)
	if n ~= n then
		return "(0/0)"
	elseif n == math.huge then
		return "(1/0)"
	elseif n == -math.huge then
		return "(-1/0)"
	end
	local s = tostring(n)
	if tonumber(s) ~= n then
		s = string.format("%.17g", n)
	end
	return s
end

local function serialize_table(t, seen)
	if seen[t] then
		error("Recursion detected.", 0)
	end
	seen[t] = true
	local pairs_part, len, ilen = {}, #t, 0
	for k, v in pairs(t) do
		if type(k) ~= "number" or k < 1 or math.floor(k) ~= k or (k - len) > 3 then
			pairs_part[#pairs_part + 1] = "[" .. serialize_data(k, seen) .. "] = " .. serialize_data(v, seen)
		elseif k > ilen then
			ilen = k
		end
	end
	local array_part = {}
	for i = 1, ilen do
		array_part[i] = serialize_data(t[i], seen)
	end
	local body = table.concat(array_part, ", ")
	if #pairs_part > 0 then
		body = body .. (ilen > 0 and ", " or "") .. table.concat(pairs_part, ", ")
	end
	return body
end

function serialize_data(val, seen)
	seen = seen or setmetatable({}, {__mode = "k"})
	local kind = type(val)
	if val == nil then
		return "nil"
	elseif kind == "number" then
		return serialize_number(val)
	elseif kind == "string" then
		return string.format("%q", val)
	elseif kind == "boolean" then
		return val and "true" or "false"
	elseif kind == "function" then
		return string.format("loadstring(%q)", M.get_bytecode(val))
	elseif kind == "table" then
		return "{ " .. serialize_table(val, seen) .. " }"
	end
	return '"[unhandled data type:' .. kind .. ']"'
end

M.serialize_data = function(val)
	return serialize_data(val)
end

-- Evaluating text runs code, so only text that the system wrote itself is
-- restored: the caller names the file it read, which must be a regular
-- file owned by root that nobody else may write and that holds exactly the
-- text. The text sees no globals but loadstring.
function M.restore_data(str, path)
	if type(str) ~= "string" then
		return nil, "Invalid argument"
	end
	local fs = require("welmo.fs")
	local st = type(path) == "string" and fs.lstat(path)
	if not st or st.type ~= "reg" or st.uid ~= 0 or st.modestr:sub(5, 5) == "w" or st.modestr:sub(8, 8) == "w" then
		return nil, "Untrusted data source"
	end
	local fh = io.open(path, "rb")
	local content = fh and fh:read("*a")
	if fh then
		fh:close()
	end
	if content ~= str then
		return nil, "Untrusted data source"
	end
	local chunk, err = loadstring("return " .. str)
	if not chunk then
		return nil, err
	end
	setfenv(chunk, {loadstring = loadstring})
	return chunk()
end

--
-- Byte code
--

function M.get_bytecode(val)
	if type(val) == "function" then
		return string.dump(val)
	end
	return string.dump(loadstring("return " .. serialize_data(val)))
end

-- A Lua 5.1 binary chunk without source name, line information, local and
-- upvalue names: walks the header's sizes and every function prototype.
function M.strip_bytecode(code)
	local little = code:byte(7) == 1
	local size_int, size_sizet = code:byte(8), code:byte(9)
	local size_instr, size_num = code:byte(10), code:byte(11)
	local pos = 13
	local out = {code:sub(1, 12)}

	local function read_uint(size)
		local n = 0
		for i = 0, size - 1 do
			local b = code:byte(pos + i)
			if little then
				n = n + b * 256 ^ i
			else
				n = n * 256 + b
			end
		end
		local raw = code:sub(pos, pos + size - 1)
		pos = pos + size
		return n, raw
	end

	local zero_int = string.rep("\0", size_int)
	local zero_sizet = string.rep("\0", size_sizet)

	local function take(n)
		local s = code:sub(pos, pos + n - 1)
		pos = pos + n
		return s
	end

	local function skip_string()
		local len = read_uint(size_sizet)
		pos = pos + len
	end

	local function copy_string()
		local len, raw = read_uint(size_sizet)
		return raw .. take(len)
	end

	local function function_block()
		skip_string() -- source name
		out[#out + 1] = zero_sizet
		out[#out + 1] = take(2 * size_int + 4) -- lines, upvalues, params, vararg, stack
		local ncode, raw = read_uint(size_int)
		out[#out + 1] = raw .. take(ncode * size_instr)
		local nconst
		nconst, raw = read_uint(size_int)
		out[#out + 1] = raw
		for _ = 1, nconst do
			local t = take(1)
			out[#out + 1] = t
			local tt = t:byte()
			if tt == 1 then
				out[#out + 1] = take(1)
			elseif tt == 3 then
				out[#out + 1] = take(size_num)
			elseif tt == 4 then
				out[#out + 1] = copy_string()
			end
		end
		local nproto
		nproto, raw = read_uint(size_int)
		out[#out + 1] = raw
		for _ = 1, nproto do
			function_block()
		end
		local nlines = read_uint(size_int)
		pos = pos + nlines * size_int
		local nlocals = read_uint(size_int)
		for _ = 1, nlocals do
			skip_string()
			pos = pos + 2 * size_int
		end
		local nupvals = read_uint(size_int)
		for _ = 1, nupvals do
			skip_string()
		end
		out[#out + 1] = zero_int .. zero_int .. zero_int
	end

	function_block()
	return table.concat(out)
end

--
-- Sorted iteration
--

function M.spairs(t, f)
	local keys = {}
	for k in pairs(t) do
		keys[#keys + 1] = k
	end
	if f then
		table.sort(keys, function(a, b) return f(a, b) end)
	else
		table.sort(keys)
	end
	local i = 0
	return function()
		i = i + 1
		if keys[i] ~= nil then
			return keys[i], t[keys[i]], i
		end
	end
end

function M.kspairs(t)
	return M.spairs(t)
end

function M.vspairs(t)
	return M.spairs(t, function(a, b) return t[a] < t[b] end)
end

--
-- System
--

function M.bigendian()
	return string.byte(string.dump(function() end), 7) == 0
end

function M.exec(command)
	local pp = io.popen(command)
	local data = pp:read("*a")
	pp:close()
	return data
end

function M.execi(command)
	local pp = io.popen(command)
	return pp and function()
		local line = pp:read()
		if not line then
			pp:close()
		end
		return line
	end
end

function M.execl(command)
	local lines = {}
	for line in M.execi(command) do
		lines[#lines + 1] = line
	end
	return lines
end

local vesk_status_names = {
	"INVALID_COMMAND",
	"INVALID_ARGUMENT",
	"METHOD_NOT_FOUND",
	"NOT_FOUND",
	"NO_DATA",
	"PERMISSION_DENIED",
	"TIMEOUT",
	"NOT_SUPPORTED",
	"UNKNOWN_ERROR",
	"CONNECTION_FAILED",
}

local vesk_connection

local function vesk_return(...)
	if select("#", ...) == 2 then
		local res, code = ...
		if res == nil and type(code) == "number" then
			return nil, code, vesk_status_names[code]
		end
	end
	return ...
end

-- The module cache's switch (yuvo.cacheloader) reads the settings over a
-- connection of its own before this module loads; that connection serves
-- the rest of the request when no other socket or time-out is asked for.
local function early_connection(path, timeout)
	local early = package.loaded["yuvo.cacheloader"]
	if path == nil and timeout == nil and type(early) == "table" and early.connection then
		local conn = early.connection
		early.connection = nil
		return conn
	end
	return require("vesk").connect(path, timeout)
end

function M.vesk(object, method, data, path, timeout)
	if not vesk_connection then
		vesk_connection = early_connection(path, timeout)
		if not vesk_connection then
			error("Unable to establish vesk connection", 0)
		end
	end
	if object and method then
		if type(data) ~= "table" then
			data = {}
		end
		return vesk_return(vesk_connection:call(object, method, data))
	elseif object then
		return vesk_connection:signatures(object)
	end
	return vesk_connection:objects()
end

function M.serialize_json(x, cb)
	local js = require("yuvo.jsonc").stringify(x)
	if type(cb) == "function" then
		cb(js)
	else
		return js
	end
end

function M.libpath()
	local source = debug.getinfo(1, "S").source
	return (source:gsub("^@", ""):match("^(.*)/[^/]*$")) or "."
end

function M.checklib(fullpathexe, wantedlib)
	local fs = require("welmo.fs")
	if not fs.access("/usr/bin/ldd") or not fs.access(fullpathexe) then
		return false
	end
	local lines = M.execi(string.format("/usr/bin/ldd %s", M.shellquote(fullpathexe)))
	if not lines then
		return false
	end
	local found = false
	for line in lines do
		if not found and line:find(wantedlib) then
			found = true
		end
	end
	return found
end

--
-- Coroutine-safe protected calls
--

local perform_resume

local function handle_return(err, co, status, ...)
	if not status then
		local msg = ...
		return false, err(debug.traceback(co, type(msg) == "string" and msg or tostring(msg)), ...)
	end
	if coroutine.status(co) == "suspended" then
		return perform_resume(err, co, coroutine.yield(...))
	end
	return true, ...
end

function perform_resume(err, co, ...)
	return handle_return(err, co, coroutine.resume(co, ...))
end

local function id(_, ...)
	return ...
end

function M.coxpcall(f, err, ...)
	local current = coroutine.running()
	if not current then
		if err == id then
			return pcall(f, ...)
		end
		local args, n = {...}, select("#", ...)
		return xpcall(function() return f(unpack(args, 1, n)) end, err)
	end
	local ok, co = pcall(coroutine.create, f)
	if not ok then
		co = coroutine.create(function(...) return f(...) end)
	end
	coxpt[co] = coxpt[current] or current or 0
	return perform_resume(err, co, ...)
end

function M.copcall(f, ...)
	return M.coxpcall(f, id, ...)
end

return M
