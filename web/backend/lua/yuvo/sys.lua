-- System queries and actions of the server side: host name, uptime,
-- identifiers, host hints, the connection table, processes, passwords and
-- init scripts.
local io, os, table, string = io, os, table, string
local tostring, tonumber, type, pairs, ipairs, pcall, require = tostring, tonumber, type, pairs, ipairs, pcall,
	require
local unpack = unpack

local welmo = require("welmo")
local fs = require("welmo.fs")
local util = require("yuvo.util")
-- The address library (and libnl under it) loads on first use: most
-- requests never ask for addresses or neighbours.
local ip = setmetatable({}, {__index = function(t, key)
	local mod = require("yuvo.ip")
	setmetatable(t, {__index = mod})
	return mod[key]
end})

local M = {}

function M.call(...)
	return os.execute(...) / 256
end

M.exec = util.exec
M.getenv = welmo.getenv

function M.hostname(newname)
	if type(newname) == "string" and #newname > 0 then
		local fh = io.open("/proc/sys/kernel/hostname", "w")
		if fh then
			fh:write(newname)
			fh:close()
		end
		return newname
	end
	return welmo.uname().nodename
end

function M.httpget(url, stream, target)
	if not target then
		if stream then
			return io.popen("wget -qO- %s" % util.shellquote(url))
		end
		return util.exec("wget -qO- %s" % util.shellquote(url))
	end
	return os.execute("wget -qO %s %s" % {util.shellquote(target), util.shellquote(url)})
end

function M.reboot()
	return os.execute("reboot >/dev/null 2>&1")
end

function M.syslog()
	return util.exec("logread")
end

function M.dmesg()
	return util.exec("dmesg")
end

function M.uniqueid(bytes)
	local fh = io.open("/dev/urandom", "rb")
	if not fh then
		return nil
	end
	local data = fh:read(bytes)
	fh:close()
	if not data or #data < bytes then
		return nil
	end
	return (data:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

function M.uptime()
	return welmo.sysinfo().uptime
end

--
-- Network
--

M.net = {}

local function readable(path)
	local st = type(path) == "string" and fs.stat(path)
	return st and st.type == "reg"
end

local function model()
	local ok, dalk = pcall(require, "yuvo.model.dalk")
	return ok and dalk:cursor() or nil
end

function M.net.duid_to_mac(duid)
	if type(duid) ~= "string" or not duid:match("^%x+$") then
		return nil
	end
	local mac
	if #duid == 28 and duid:sub(1, 8) == "00010001" then
		mac = duid:sub(17)
	elseif #duid == 20 and duid:sub(1, 8) == "00030001" then
		mac = duid:sub(9)
	elseif #duid == 12 then
		mac = duid
	end
	if mac then
		return ip.checkmac((mac:gsub("^(%x%x)(%x%x)(%x%x)(%x%x)(%x%x)(%x%x)$", "%1:%2:%3:%4:%5:%6")))
	end
	return nil
end

-- Records are { mac, ipv4, ipv6, name }, keyed by field `what`; a later
-- source overrides the fields it has.
local function nethints(what, callback)
	local hosts = {}

	local function add(mac, v4, v6, name)
		local rec = {mac, v4, v6, name}
		local key = rec[what]
		if not key then
			return
		end
		local h = hosts[key]
		if not h then
			h = {}
			hosts[key] = h
		end
		for i = 1, 4 do
			if rec[i] ~= nil then
				h[i] = rec[i]
			end
		end
	end

	ip.neighbors(nil, function(n)
		if n.mac and n.dest then
			if n.family == 4 then
				add(tostring(n.mac), tostring(n.dest), nil, nil)
			elseif n.family == 6 then
				add(tostring(n.mac), nil, tostring(n.dest), nil)
			end
		end
	end)

	if readable("/etc/ethers") then
		for line in io.lines("/etc/ethers") do
			local mac, word = line:match("^([%x:%-]+)%s+(%S+)")
			mac = mac and ip.checkmac(mac)
			if mac then
				if ip.checkip4(word) then
					add(mac, word, nil, nil)
				else
					add(mac, nil, nil, word)
				end
			end
		end
	end

	local cursor = model()
	if cursor then
		cursor:foreach("dhcp", "dnsmasq", function(s)
			if readable(s.leasefile) then
				for line in io.lines(s.leasefile) do
					local mac, addr, name = line:match("^%d+%s+(%S+)%s+(%S+)%s+(%S+)")
					mac = mac and ip.checkmac(mac)
					if mac then
						add(mac, addr, nil, name ~= "*" and name or nil)
					end
				end
			end
		end)

		cursor:foreach("dhcp", "telsid", function(s)
			if readable(s.leasefile) then
				for line in io.lines(s.leasefile) do
					local duid, iaid, name, addr = line:match(
						"^# %S+ (%S+) (%S+) (%S+) %-?%d+ %S+ %S+ ([^/%s]+)/%d+")
					local mac = duid and M.net.duid_to_mac(duid)
					if mac then
						-- the lease writer puts "-" for a client without a name
						if name == "*" or name == "-" then
							name = nil
						end
						if iaid == "ipv4" then
							add(mac, addr, nil, name)
						else
							add(mac, nil, addr, name)
						end
					end
				end
			end
		end)

		cursor:foreach("dhcp", "host", function(s)
			for mac in util.imatch(s.mac) do
				mac = ip.checkmac(mac)
				if mac then
					add(mac, s.ip, nil, s.name)
				end
			end
		end)
	end

	local ifaces, order = {}, {}
	for _, e in ipairs(welmo.getifaddrs() or {}) do
		if e.name ~= "lo" then
			local rec = ifaces[e.name]
			if not rec then
				rec = {}
				ifaces[e.name] = rec
				order[#order + 1] = e.name
			end
			if e.family == "packet" and type(e.addr) == "string" and #e.addr == 17 then
				rec[1] = e.addr:upper()
			elseif e.family == "inet" then
				rec[2] = e.addr
			elseif e.family == "inet6" then
				rec[3] = e.addr
			end
		end
	end
	for _, name in ipairs(order) do
		local rec = ifaces[name]
		if rec[what] and (rec[2] or rec[3]) then
			add(rec[1], rec[2], rec[3], nil)
		end
	end

	local addrs = {}
	for key, rec in pairs(hosts) do
		local addr = what > 1 and key or rec[2] or rec[3]
		if addr then
			addrs[#addrs + 1] = addr
		end
	end
	local names = {}
	if #addrs > 0 then
		local ok, reply = pcall(util.vesk, "network.rrdns", "lookup", {addrs = addrs, timeout = 250, limit = 1000})
		if ok and type(reply) == "table" then
			names = reply
		end
	end

	for _, key in ipairs(util.keys(hosts)) do
		local rec = hosts[key]
		local name = (rec[2] and names[rec[2]]) or (rec[3] and names[rec[3]]) or rec[4]
		callback(rec[1], rec[2], rec[3], name)
	end
end

local function collect(callback, list, ...)
	if callback then
		callback(...)
	else
		list[#list + 1] = {...}
	end
end

function M.net.mac_hints(callback)
	local list = {}
	nethints(1, function(mac, v4, _, name)
		name = name or v4
		if name and name ~= mac then
			collect(callback, list, mac, name)
		end
	end)
	return not callback and list or nil
end

function M.net.ipv4_hints(callback)
	local list = {}
	nethints(2, function(mac, v4, _, name)
		name = name or mac
		if name and name ~= v4 then
			collect(callback, list, v4, name)
		end
	end)
	return not callback and list or nil
end

function M.net.ipv6_hints(callback)
	local list = {}
	nethints(3, function(mac, _, v6, name)
		name = name or mac
		if name and name ~= v6 then
			collect(callback, list, v6, name)
		end
	end)
	return not callback and list or nil
end

function M.net.host_hints(callback)
	local hosts = {}
	nethints(1, function(mac, v4, v6, name)
		if mac ~= "00:00:00:00:00:00" and (v4 or v6 or name) then
			if callback then
				callback(mac, v4, v6, name)
			else
				hosts[mac] = {ipv4 = v4, ipv6 = v6, name = name}
			end
		end
	end)
	return not callback and hosts or nil
end

local function canonical(addr)
	local obj = ip.new(addr)
	return obj and obj:string() or addr
end

function M.net.conntrack(callback)
	local fh = io.open("/proc/net/nf_conntrack", "r")
	if not fh then
		return nil
	end
	local list, protos = {}, {}
	for line in fh:lines() do
		local l3, l4, timeout, rest = line:match("^(ipv[46]) +%d+ +%S+ +(%d+) +(%d+) +(.*)$")
		if l3 and not (" " .. rest .. " "):find(" TIME_WAIT ", 1, true) then
			local proto = protos[l4]
			if not proto then
				local p = welmo.getprotobynumber(tonumber(l4))
				proto = p and p.name or "unknown"
				protos[l4] = proto
			end
			local entry = {layer3 = l3, layer4 = proto, timeout = tonumber(timeout), bytes = 0, packets = 0}
			for key, val in rest:gmatch("([%w_]+)=(%S+)") do
				if key == "bytes" or key == "packets" then
					entry[key] = entry[key] + (tonumber(val) or 0)
				elseif key == "src" or key == "dst" then
					if entry[key] == nil then
						entry[key] = canonical(val)
					end
				elseif key == "sport" or key == "dport" then
					if entry[key] == nil then
						entry[key] = val
					end
				else
					entry[key] = val
				end
			end
			if callback then
				callback(entry)
			else
				list[#list + 1] = entry
			end
		end
	end
	fh:close()
	return callback and true or list
end

function M.net.devices()
	local devs, seen = {}, {}
	for _, e in ipairs(welmo.getifaddrs() or {}) do
		if not seen[e.name] then
			seen[e.name] = true
			devs[#devs + 1] = e.name
		end
	end
	return devs
end

--
-- Processes
--

M.process = {}

function M.process.info(key)
	local info = {uid = welmo.getuid(), gid = welmo.getgid()}
	return not key and info or info[key]
end

function M.process.list()
	local ps = util.execi("/bin/busybox top -bn1")
	if not ps then
		return nil
	end
	local data = {}
	for line in ps do
		local pid, ppid, user, stat, vsz, mem, cpu, cmd = line:match(
			"^ *(%d+) +(%d+) +(%S+) +([RSDZTW][<NW ][<N ]) +(%d+m?) +(%d+%%) +(%d+%%) +(.+)")
		local idx = tonumber(pid)
		if idx and not cmd:match("top %-bn1") then
			data[idx] = {
				["PID"] = pid,
				["PPID"] = ppid,
				["USER"] = user,
				["STAT"] = stat,
				["VSZ"] = vsz,
				["%MEM"] = mem,
				["%CPU"] = cpu,
				["COMMAND"] = cmd,
			}
		end
	end
	return data
end

M.process.setuser = welmo.setuid
M.process.setgroup = welmo.setgid
M.process.signal = welmo.kill

local EINTR = 4

-- Runs argv with descriptors 0, 1 and 2 taken from `stdio` (welmo files,
-- /dev/null where absent); returns the child's pid.
local function spawn(argv, stdio, close)
	-- the child's exit must not write the parent's buffered output again
	io.stdout:flush()
	io.stderr:flush()
	local pid = welmo.fork()
	if pid ~= 0 then
		return pid
	end
	welmo.chdir("/")
	local null = welmo.open("/dev/null", "r+")
	welmo.dup(stdio[0] or null, io.stdin)
	welmo.dup(stdio[1] or null, io.stdout)
	welmo.dup(stdio[2] or null, io.stderr)
	for _, f in ipairs(close) do
		f:close()
	end
	null:close()
	welmo.exec(unpack(argv))
	os.exit(-1)
end

local function wait_status(pid)
	local _, how, code = welmo.wait(pid)
	if how == "exited" then
		return code, code * 256
	elseif how == "signaled" then
		return 128 + code, code
	end
	return -1, -1
end

function M.process.exec(command, stdout, stderr, nowait)
	local result = {}
	local streams, owned = {}, {}
	local stdio = {}
	for fd, spec in pairs({[1] = stdout, [2] = stderr}) do
		if spec then
			local r, w = welmo.pipe()
			streams[#streams + 1] = {fd = r, key = fd == 1 and "stdout" or "stderr",
				sink = type(spec) == "function" and spec or nil, buf = {}}
			stdio[fd] = w
			owned[#owned + 1] = r
			owned[#owned + 1] = w
		end
	end

	local pid = spawn(command, stdio, owned)
	result.pid = pid
	for _, w in pairs(stdio) do
		w:close()
	end

	local events = welmo.poll_flags("in", "err", "hup")
	while #streams > 0 do
		local fds = {}
		for i, s in ipairs(streams) do
			fds[i] = {fd = s.fd, events = events}
		end
		local n, code = welmo.poll(fds, -1)
		if not n then
			if code ~= EINTR then
				break
			end
		else
			for i = #fds, 1, -1 do
				if fds[i].revents and fds[i].revents ~= 0 then
					local s = streams[i]
					local chunk = s.fd:read(4096)
					if type(chunk) ~= "string" or #chunk == 0 then
						s.fd:close()
						table.remove(streams, i)
						if not s.sink then
							result[s.key] = table.concat(s.buf)
						end
					elseif s.sink then
						s.sink(chunk)
					else
						s.buf[#s.buf + 1] = chunk
					end
				end
			end
		end
	end
	for _, s in ipairs(streams) do
		s.fd:close()
		if not s.sink then
			result[s.key] = table.concat(s.buf)
		end
	end

	if nowait then
		result.code = -1
	else
		result.code = wait_status(pid)
	end
	return result
end

--
-- Users
--

M.user = {}

M.user.getuser = welmo.getpw

function M.user.getpasswd(username)
	local pwe = welmo.getsp(username) or welmo.getpw(username)
	local pwh = pwe and (pwe.pwdp or pwe.passwd)
	if not pwh or #pwh < 1 then
		return nil, pwe
	end
	return pwh, pwe
end

function M.user.checkpasswd(username, pass)
	local pwh, pwe = M.user.getpasswd(username)
	if not pwe then
		return false
	end
	return pwh == nil or welmo.crypt(pass, pwh) == pwh
end

-- passwd reads one line per prompt: a line break inside the password would
-- set a truncated password and still succeed, so such passwords are refused.
function M.user.setpasswd(username, password)
	if type(password) ~= "string" or password:find("[\r\n%z]") then
		return false, "Invalid password"
	end
	local r, w = welmo.pipe()
	local pid = spawn({"/bin/sh", "-c", "exec passwd " .. util.shellquote(username)}, {[0] = r}, {r, w})
	r:close()
	w:write(password .. "\n")
	welmo.nanosleep(1)
	w:write(password .. "\n")
	w:close()
	local _, raw = wait_status(pid)
	return raw
end

--
-- Wireless
--

M.wifi = {}

-- No network model exists in this system to name wireless devices.
function M.wifi.getpolvex(ifname)
	return {ifname = ifname}
end

--
-- Init scripts
--

M.init = {}
M.init.dir = "/etc/init.d/"

-- The name from the caller becomes a script path only when it names an
-- existing regular file in the directory; the path then travels to the
-- shell as an argument, never as part of the command text.
local function init_script(name)
	if type(name) ~= "string" then
		return nil
	end
	name = fs.basename(name)
	if not name or name == "" or name == "." or name == ".." then
		return nil
	end
	local path = M.init.dir .. name
	local st = fs.stat(path)
	if not st or st.type ~= "reg" then
		return nil
	end
	return path
end

function M.init.names()
	local names = {}
	for path in fs.glob(M.init.dir .. "*") do
		names[#names + 1] = fs.basename(path)
	end
	return names
end

function M.init.index(name)
	local path = init_script(name)
	if path then
		return M.call("env -i sh -c '. \"$0\" enabled; exit ${START:-255}' %s >/dev/null" % util.shellquote(path))
	end
	return nil
end

local function init_action(action, name)
	local path = init_script(name)
	if not path then
		return false
	end
	return os.execute("env -i sh -c '\"$0\" \"$1\" >/dev/null' %s %s" % {util.shellquote(path),
		util.shellquote(action)}) == 0
end

for _, action in ipairs({"enabled", "enable", "disable", "start", "stop", "restart", "reload"}) do
	M.init[action] = function(name)
		return init_action(action, name)
	end
end

return M
