-- Request input and reply output of the web interface: the request object
-- over the CGI environment with its form parsers, and the reply as
-- messages yielded to the CGI front end.
local util = require "yuvo.util"
local lh = require "yuvohttp"

local assert, coroutine, error, ipairs, pairs, require, tonumber, tostring, type =
	assert, coroutine, error, ipairs, pairs, require, tonumber, tostring, type
local math, table = math, table

local M = {}

M.HTTP_MAX_CONTENT = 1024 * 100
local HTTP_MAX_CONTENT = M.HTTP_MAX_CONTENT

M.context = util.threadlocal()
local context = M.context

-- A name given twice keeps its values in order: a string, then an array.
local function add_value(tbl, key, value)
	local cur = tbl[key]
	if cur == nil then
		tbl[key] = value
	elseif type(cur) == "table" and cur.name == nil then
		cur[#cur + 1] = value
	else
		tbl[key] = {cur, value}
	end
end

--
-- Conversions
--

function M.urlencode(value)
	if value == nil then
		return nil
	end
	local str = tostring(value)
	return lh.urlencode(str, lh.ENCODE_IF_NEEDED + lh.ENCODE_FULL) or str
end

function M.urldecode(value, decode_plus)
	if value == nil then
		return nil
	end
	local flags = lh.DECODE_IF_NEEDED
	if decode_plus then
		flags = flags + lh.DECODE_PLUS
	end
	local str = tostring(value)
	return lh.urldecode(str, flags) or str
end

function M.urldecode_params(url, tbl)
	local params = tbl or {}
	local query = url:match("^.*%?(.*)$") or url
	for tuple in query:gmatch("[^&]+") do
		local name, value = tuple:match("^([^=]*)=(.*)$")
		if not name then
			name, value = tuple, ""
		end
		if #name > 0 then
			params[lh.urldecode(name) or ""] = lh.urldecode(value) or ""
		end
	end
	return params
end

function M.urlencode_params(tbl)
	local parts = {}
	for k, v in pairs(tbl) do
		if type(v) == "table" then
			for _, e in ipairs(v) do
				parts[#parts + 1] = (lh.urlencode(tostring(k)) or "") .. "=" .. (lh.urlencode(tostring(e)) or "")
			end
		else
			parts[#parts + 1] = (lh.urlencode(tostring(k)) or "") .. "=" .. (lh.urlencode(tostring(v)) or "")
		end
	end
	return table.concat(parts, "&")
end

function M.build_querystring(q)
	local parts = {}
	for k, v in pairs(q) do
		parts[#parts + 1] = M.urlencode(k) .. "=" .. M.urlencode(v)
	end
	if #parts == 0 then
		return ""
	end
	return "?" .. table.concat(parts, "&")
end

--
-- Body readers
--

-- Reads the source through fn(chunk) until the end (fn(nil)), an error of
-- the source, or more than limit bytes: the part of a chunk within the
-- limit is still handed on, then the reading stops without an end.
local function read_body(src, limit, limit_err, fn)
	local total = 0
	while true do
		local chunk, src_err = src()
		if chunk == nil then
			if src_err then
				return nil, src_err
			end
			return fn(nil)
		end
		if #chunk > 0 then
			local room = limit - total
			total = total + #chunk
			if total > limit then
				if room > 0 then
					fn(chunk:sub(1, room))
				end
				return nil, limit_err
			end
			local ok, err = fn(chunk)
			if not ok then
				return nil, err
			end
		end
	end
end

local function content_limit(msg)
	local len = tonumber(msg.env.CONTENT_LENGTH)
	return len and len + 2 or math.huge
end

-- Upload files are anonymous; the field name only labels them, so it is
-- kept to characters that cannot leave the temporary directory.
local function upload_file(name)
	local welmo = require "welmo"
	return welmo.mkstemp("yuvo-upload-" .. tostring(name):gsub("[^%w_-]", "_"):sub(1, 64))
end

local function write_all(fd, data)
	local off = 0
	while off < #data do
		local n, err = fd:write(data, off)
		if not n or n <= 0 then
			return nil, err
		end
		off = off + n
	end
	return true
end

function M.mimedecode_message_body(src, msg, filecb)
	local err, header, field
	local parser, perr
	parser, perr = lh.multipart_parser(msg.env.CONTENT_TYPE, function(what, buffer, length)
		if what == parser.PART_INIT then
			field = {}
			return true
		elseif what == parser.HEADER_NAME then
			header = buffer:lower()
		elseif what == parser.HEADER_VALUE and header then
			if header == "content-disposition" and lh.header_attribute(buffer, nil) == "form-data" then
				field.name = lh.header_attribute(buffer, "name")
				field.file = lh.header_attribute(buffer, "filename")
				field[1] = field.file
			end
			field.headers = field.headers or {}
			field.headers[header] = buffer
		elseif what == parser.PART_BEGIN then
			return not field.file
		elseif what == parser.PART_DATA and field.name and length > 0 then
			if field.file then
				if not field.stored then
					field.stored = true
					if not filecb then
						field.fd = upload_file(field.name)
						if not field.fd then
							error("cannot create an upload file")
						end
					end
					if msg.params[field.name] == nil then
						msg.params[field.name] = field
					end
				end
				if filecb then
					filecb(field, buffer, false)
				else
					assert(write_all(field.fd, buffer))
				end
			else
				field.value = buffer
			end
		elseif what == parser.PART_END and field.name then
			if field.file and field.stored then
				if filecb then
					filecb(field, "", true)
				else
					field.fd:seek(0, "set")
				end
			else
				add_value(msg.params, field.name, field.value or "")
			end
			field.stored = nil
		elseif what == parser.ERROR then
			err = buffer
		end
		return true
	end, HTTP_MAX_CONTENT)
	if not parser then
		return nil, perr
	end
	local ok, rerr = read_body(src, content_limit(msg), "Message body size exceeds Content-Length", function(chunk)
		if not parser:parse(chunk) then
			return nil, err
		end
		return true
	end)
	if not ok then
		return nil, rerr or err
	end
	return true
end

function M.urldecode_message_body(src, msg)
	local err, name
	local parser
	parser = lh.urlencoded_parser(function(what, buffer)
		if what == parser.TUPLE then
			name = nil
			return true
		elseif what == parser.NAME then
			name = lh.urldecode(buffer, lh.DECODE_PLUS)
		elseif what == parser.VALUE and name and #name > 0 then
			add_value(msg.params, name, lh.urldecode(buffer, lh.DECODE_PLUS) or "")
		elseif what == parser.ERROR then
			err = buffer
		end
		return true
	end, HTTP_MAX_CONTENT)
	local limit, limit_err = content_limit(msg), "Message body size exceeds Content-Length"
	if limit > HTTP_MAX_CONTENT then
		limit, limit_err = HTTP_MAX_CONTENT, "Message body size exceeds maximum allowed length"
	end
	local ok, rerr = read_body(src, limit, limit_err, function(chunk)
		if not parser:parse(chunk) then
			return nil, err
		end
		return true
	end)
	if not ok then
		return nil, rerr or err
	end
	return true
end

function M.parse_message_body(src, msg, filecb)
	local env = msg.env
	if not (env.CONTENT_LENGTH or env.REQUEST_METHOD == "POST") then
		return
	end
	local ctype = env.CONTENT_TYPE and lh.header_attribute(env.CONTENT_TYPE, nil)
	if ctype == "multipart/form-data" then
		return M.mimedecode_message_body(src, msg, filecb)
	elseif ctype == "application/x-www-form-urlencoded" then
		return M.urldecode_message_body(src, msg)
	end
	local sink
	if type(filecb) == "function" then
		local meta = {name = "raw", encoding = env.CONTENT_TYPE}
		sink = function(chunk)
			if chunk then
				return filecb(meta, chunk, false)
			end
			return filecb(meta, nil, true)
		end
	else
		local parts = {}
		msg.content, msg.content_length = "", 0
		sink = function(chunk)
			if chunk then
				if msg.content_length + #chunk > HTTP_MAX_CONTENT then
					return nil, "POST data exceeds maximum allowed length"
				end
				parts[#parts + 1] = chunk
				msg.content_length = msg.content_length + #chunk
				msg.content = table.concat(parts)
			end
			return true
		end
	end
	while true do
		local chunk, src_err = src()
		if chunk == nil and src_err then
			return nil, src_err
		end
		local ok, err = sink(chunk)
		if chunk == nil then
			return ok, err
		end
		if not ok then
			return nil, err
		end
	end
end

--
-- Request
--

M.Request = util.class()
local Request = M.Request

function Request.__init__(self, env, sourcein, sinkerr)
	self.input = sourcein
	self.error = sinkerr
	self.filehandler = nil
	self.message = {
		env = env,
		headers = {},
		params = M.urldecode_params(env.QUERY_STRING or ""),
	}
	self.parsed_input = false
end

function Request._parse_input(self)
	self.parsed_input = true
	-- Errors of the body stop the reading; what was parsed stays.
	M.parse_message_body(self.input, self.message, self.filehandler)
end

function Request.formvalue(self, name, noparse)
	if not noparse and not self.parsed_input then
		self:_parse_input()
	end
	if name then
		return self.message.params[name]
	end
	return self.message.params
end

function Request.formvaluetable(self, prefix)
	local vals = {}
	prefix = prefix and prefix .. "." or "."
	if not self.parsed_input then
		self:_parse_input()
	end
	for k, v in pairs(self.message.params) do
		if k:find(prefix, 1, true) == 1 then
			vals[k:sub(#prefix + 1)] = tostring(v)
		end
	end
	return vals
end

function Request.content(self)
	if not self.parsed_input then
		self:_parse_input()
	end
	return self.message.content, self.message.content_length
end

function Request.getcookie(self, name)
	return lh.header_attribute("cookie; " .. (self:getenv("HTTP_COOKIE") or ""), name)
end

function Request.getenv(self, name)
	if name then
		return self.message.env[name]
	end
	return self.message.env
end

function Request.setfilehandler(self, callback)
	self.filehandler = callback
	if not self.parsed_input then
		return
	end
	-- Uploads stored before the handler came are replayed from their files.
	for _, field in pairs(self.message.params) do
		if type(field) == "table" and field.fd then
			local fd = field.fd
			while true do
				local chunk = fd:read(1024)
				if chunk and #chunk > 0 then
					callback(field, chunk, false)
				else
					callback(field, chunk, true)
					break
				end
			end
			fd:close()
			field.fd = nil
		end
	end
end

--
-- The current request
--

function M.formvalue(name, noparse)
	return context.request:formvalue(name, noparse)
end

function M.formvaluetable(prefix)
	return context.request:formvaluetable(prefix)
end

function M.content()
	return context.request:content()
end

function M.getcookie(name)
	return context.request:getcookie(name)
end

function M.getenv(name)
	return context.request:getenv(name)
end

function M.setfilehandler(callback)
	return context.request:setfilehandler(callback)
end

function M.source()
	return context.request.input
end

--
-- Reply
--

-- A line break or NUL in a header line would end it early and let the
-- rest pass for headers or body of its own.
local function check_line(what, text)
	if text:find("[\r\n%z]") then
		error(what .. " contains a line break or NUL", 3)
	end
end

function M.status(code, message)
	code = code or 200
	message = message or "OK"
	check_line("status text", tostring(message))
	context.status = code
	coroutine.yield(1, code, message)
end

function M.header(key, value)
	key, value = tostring(key), tostring(value)
	check_line("header name", key)
	check_line("header value", value)
	if not context.headers then
		context.headers = {}
	end
	context.headers[key:lower()] = value
	coroutine.yield(2, key, value)
end

function M.prepare_content(mime)
	if context.headers and context.headers["content-type"] then
		return
	end
	if mime == "application/xhtml+xml" then
		local accept = M.getenv("HTTP_ACCEPT")
		if not accept or not accept:find("application/xhtml+xml", nil, true) then
			mime = "text/html; charset=UTF-8"
		end
		M.header("Vary", "Accept")
	end
	M.header("Content-Type", mime)
end

local function send_defaults()
	if not context.status then
		M.status()
	end
	local hdr = context.headers or {}
	if not hdr["content-type"] then
		M.header("Content-Type", "text/html; charset=utf-8")
	end
	if not hdr["cache-control"] then
		M.header("Cache-Control", "no-cache")
		M.header("Expires", "0")
	end
	if not hdr["x-frame-options"] then
		M.header("X-Frame-Options", "SAMEORIGIN")
	end
	if not hdr["x-xss-protection"] then
		M.header("X-XSS-Protection", "1; mode=block")
	end
	if not hdr["x-content-type-options"] then
		M.header("X-Content-Type-Options", "nosniff")
	end
	context.eoh = true
	coroutine.yield(3)
end

function M.write(content, src_err)
	if not content then
		if src_err then
			error(src_err)
		end
		M.close()
		return true
	end
	if #content == 0 then
		return true
	end
	if not context.eoh then
		send_defaults()
	end
	coroutine.yield(4, content)
	return true
end

function M.write_json(x)
	M.write(require("yuvo.jsonc").stringify(x))
end

function M.splice(fd, size)
	coroutine.yield(6, fd, size)
end

function M.redirect(url)
	if url == nil or url == "" then
		url = "/"
	end
	M.status(302, "Found")
	M.header("Location", url)
	M.close()
end

function M.close()
	if not context.eoh then
		context.eoh = true
		coroutine.yield(3)
	end
	if not context.closed then
		context.closed = true
		coroutine.yield(5)
	end
end

return M
