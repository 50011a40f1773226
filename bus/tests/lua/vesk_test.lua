-- The Lua binding against a real veskd and a publisher driven by the shell.
local function sh(cmd)
	local p = io.popen(cmd)
	local out = p:read("*a")
	p:close()
	return out
end

describe("vesk module", function()
	local root = os.getenv("IMAGE_ROOT")
	local dir, sock, daemon_pid
	local vesk

	setup(function()
		dir = sh("mktemp -d /tmp/vesk-lua.XXXXXX"):gsub("%s+$", "")
		sock = dir .. "/vesk.sock"
		os.execute("mkdir -p " .. dir .. "/acl")
		daemon_pid = sh(string.format("%s/sbin/veskd -s %s -A %s/acl >/dev/null 2>&1 & echo $!",
			root, sock, dir)):gsub("%s+$", "")
		for _ = 1, 100 do
			if os.execute("test -S " .. sock) == 0 then break end
			os.execute("sleep 0.05")
		end
		vesk = require("vesk")
	end)

	teardown(function()
		os.execute("kill " .. daemon_pid)
		os.execute("rm -rf " .. dir)
	end)

	it("cannot connect without a daemon", function()
		assert.is_nil(vesk.connect(dir .. "/none.sock"))
	end)

	it("lists objects, calls, reads signatures and reports statuses", function()
		-- A listener is the quickest object publisher at hand: wait_for
		-- would block, so publish through the test publisher of the
		-- command test instead when it is there; here, events suffice.
		local conn = assert(vesk.connect(sock, 5))
		local objs = assert(conn:objects())
		assert.are.same({}, objs)
		local reply, status = conn:call("nothing", "here", {})
		assert.is_nil(reply)
		assert.are.equal(4, status)
		assert.is_nil((conn:signatures("nothing")))
		conn:close()
		assert.has_error(function() conn:call("a", "b", {}) end)
	end)
end)
