-- The CGI front end: the request object over the process environment and
-- standard input, and the dispatcher's reply messages turned into CGI
-- output on standard output.
require "yuvo.http"
require "yuvo.sys"
require "yuvo.dispatcher"

local welmo = require "welmo"
local http = require "yuvo.http"
local dispatcher = require "yuvo.dispatcher"

local coroutine, io, math, table, tonumber, tostring = coroutine, io, math, table, tonumber, tostring

local M = {}

-- The block size of a read from standard input.
M.BLOCKSIZE = 2048

-- A source that reads at most CONTENT_LENGTH bytes; no length, no body.
local function limitsource(handle, limit)
	limit = tonumber(limit) or 0
	return function()
		if limit <= 0 then
			if handle then
				handle:close()
				handle = nil
			end
			return nil
		end
		local chunk = handle:read(math.min(M.BLOCKSIZE, limit))
		if not chunk then
			handle:close()
			handle = nil
			limit = 0
			return nil
		end
		limit = limit - #chunk
		return chunk
	end
end
M.limitsource = limitsource

-- The kernel copies to standard output; to any other sink, or when it
-- cannot, the bytes pass through the interpreter.
local function splice(fd, size, output)
	size = tonumber(size) or 0
	while size > 0 do
		local n = output == io.stdout and welmo.sendfile(1, fd, size)
		if not n or n <= 0 then
			local chunk = fd:read(math.min(size, 65536))
			if not chunk or #chunk == 0 then
				break
			end
			output:write(chunk)
			size = size - #chunk
		else
			size = size - n
		end
	end
	fd:close()
end

-- The server ends the reply with the end of the script's output. The
-- standard output cannot be closed through io, so its descriptor is turned
-- to /dev/null: the reply ends now, not after the interpreter has torn
-- itself down, and nothing written later reaches a file opened in its place.
local function end_stdout()
	local null = welmo.open("/dev/null", "w")
	if null then
		welmo.dup(null, welmo.stdout)
		null:close()
	end
end

-- Runs one request: env (default: the process environment), input handle
-- and output handle are parameters so the tests can give their own.
function M.run(env, input, output, errout)
	env = env or welmo.getenv()
	input = input or io.stdin
	output = output or io.stdout
	errout = errout or io.stderr
	local req = http.Request(env, limitsource(input, env.CONTENT_LENGTH), function(msg)
		if msg then
			errout:write(msg)
		end
		return true
	end)
	local co = coroutine.create(dispatcher.httpdispatch)
	local hcache = {}
	local active = true
	while coroutine.status(co) ~= "dead" do
		local ok, id, a, b = coroutine.resume(co, req)
		if not ok then
			output:write("Status: 500 Internal Server Error\n", "Content-Type: text/plain\n\n", tostring(id), "\n")
			break
		end
		if active then
			if id == 1 then
				output:write("Status: " .. tostring(a) .. " " .. tostring(b) .. "\r\n")
			elseif id == 2 then
				hcache[#hcache + 1] = tostring(a) .. ": " .. tostring(b) .. "\r\n"
			elseif id == 3 then
				output:write(table.concat(hcache), "\r\n")
				hcache = {}
			elseif id == 4 then
				output:write(a and tostring(a) or "")
			elseif id == 5 then
				output:flush()
				if output == io.stdout then
					end_stdout()
				else
					output:close()
				end
				active = false
			elseif id == 6 then
				output:flush()
				splice(a, b, output)
			end
		end
	end
end

return M
