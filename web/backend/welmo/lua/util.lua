-- Methods shared by welmo file and socket objects: whole reads and writes,
-- line and block sources, sinks and copies.
local welmo = require "welmo"

local buffersize = welmo.const.buffersize
local concat = table.concat
local meta_file, meta_socket = welmo.meta_file, welmo.meta_socket

local util = {}
local methods = {}

function methods.is_socket(self)
	return getmetatable(self) == meta_socket
end

function methods.is_file(self)
	return getmetatable(self) == meta_file
end

function methods.is_tls_socket()
	return false
end

function methods.readall(self, len)
	local blocks, got = {}, 0
	while not len or got < len do
		local want = len and math.min(len - got, buffersize) or buffersize
		local data, code, msg = self:read(want)
		if not data then
			local partial = concat(blocks)
			return nil, code, msg, partial
		end
		if data == "" then
			break
		end
		blocks[#blocks + 1] = data
		got = got + #data
	end
	local data = concat(blocks)
	return data, nil, nil, data
end
methods.recvall = methods.readall

function methods.writeall(self, data)
	data = tostring(data)
	local written, total = 0, #data
	while written < total do
		local n, code, msg = self:write(data, written)
		if not n then
			return nil, code, msg, written
		end
		written = written + n
	end
	return written, nil, nil, written
end
methods.sendall = methods.writeall

function methods.linesource(self, limit)
	limit = limit or buffersize
	local buffer, pos = "", 1
	return function(flush)
		if flush then
			local rest = buffer:sub(pos)
			buffer, pos = type(flush) == "string" and flush or "", 1
			return rest
		end
		while true do
			local s, e = buffer:find("\r?\n", pos)
			if s then
				local line = buffer:sub(pos, s - 1)
				pos = e + 1
				return line
			end
			local have = #buffer - pos + 1
			if have >= limit then
				return nil, 0
			end
			local data, code, msg = self:read(limit - have)
			if not data then
				return data, code, msg
			end
			if data == "" then
				return nil
			end
			buffer, pos = buffer:sub(pos) .. data, 1
		end
	end
end

function methods.blocksource(self, bs, limit)
	bs = bs or buffersize
	return function()
		if limit and limit <= 0 then
			return nil
		end
		local want = limit and math.min(bs, limit) or bs
		local data, code, msg = self:read(want)
		if not data then
			return data, code, msg
		end
		if data == "" then
			return nil
		end
		if limit then
			limit = limit - #data
		end
		return data
	end
end

function methods.sink(self, close)
	return function(chunk, err)
		if chunk ~= nil then
			if chunk ~= "" then
				return self:writeall(chunk)
			end
			return true
		end
		-- Only the end of the data closes; a source that failed leaves
		-- the object to its owner.
		if close and err == nil then
			if getmetatable(self) == meta_socket then
				self:shutdown()
			end
			self:close()
		end
		return true
	end
end

function methods.copy(self, dest, size)
	local source, sink, sent = self:blocksource(nil, size), dest:sink(), 0
	while true do
		local chunk, code, msg = source()
		if not chunk then
			if code then
				return nil, code, msg, sent
			end
			return sent
		end
		local n, wcode, wmsg, partial = sink(chunk)
		if not n then
			return nil, wcode, wmsg, sent + (partial or 0)
		end
		sent = sent + n
	end
end

local ENOSYS, EINVAL = welmo.const.ENOSYS, welmo.const.EINVAL

-- Moves data with one kernel mechanism until it moves nothing, fails or
-- the size is used up.
local function zero_copy_loop(move, size)
	local total, first = 0, true
	while not size or total < size do
		local n, code, msg = move(size and size - total or 65536)
		if not n then
			return nil, code, msg, total, first
		end
		if n == 0 then
			break
		end
		total, first = total + n, false
	end
	return total
end

function methods.copyz(self, dest, size)
	local move
	if getmetatable(self) == meta_file then
		local stype = self:stat("type")
		if dest:is_socket() and stype == "reg" then
			move = function(n) return welmo.sendfile(dest, self, n) end
		elseif not dest:is_tls_socket() and stype == "fifo" then
			move = function(n) return welmo.splice(self, dest, n) end
		end
	end
	if not move and getmetatable(dest) == meta_file and not self:is_tls_socket()
		and dest:stat("type") == "fifo" then
		move = function(n) return welmo.splice(self, dest, n) end
	end
	local total = 0
	if move then
		local moved, code, msg, partial, first = zero_copy_loop(move, size)
		if moved then
			return moved
		end
		if first and code ~= ENOSYS and code ~= EINVAL then
			return nil, code, msg, 0
		end
		total = partial
	end
	local sent, code, msg, partial = self:copy(dest, size and size - total)
	if not sent then
		return nil, code, msg, total + partial
	end
	return total + sent
end

for name, fn in pairs(methods) do
	meta_file[name] = fn
	meta_socket[name] = fn
end

function util.consume(iter, tbl)
	tbl = tbl or {}
	for value in iter do
		tbl[#tbl + 1] = value
	end
	return tbl
end

return util
