-- The Lua binding against the staged veskd and the test publisher.
local function sh(cmd)
	local p = io.popen(cmd)
	local out = p:read("*a")
	p:close()
	return (out:gsub("%s+$", ""))
end

describe("vesk module", function()
	local root, build = os.getenv("IMAGE_ROOT"), os.getenv("BUILD_DIR")
	local dir, sock, daemon, publisher
	local vesk

	setup(function()
		dir = sh("mktemp -d /tmp/vesk-lua.XXXXXX")
		sock = dir .. "/vesk.sock"
		os.execute("mkdir -p " .. dir .. "/acl")
		daemon = sh(string.format("%s/sbin/veskd -s %s -A %s/acl >/dev/null 2>&1 & echo $!",
			root, sock, dir))
		os.execute("for i in $(seq 100); do [ -S " .. sock .. " ] && break; sleep 0.05; done")
		publisher = sh(string.format("%s/bus/tests/vesk-test-publisher %s test other >%s/pub 2>&1 & echo $!",
			build, sock, dir))
		os.execute("for i in $(seq 100); do grep -q ready " .. dir .. "/pub && break; sleep 0.05; done")
		vesk = require("vesk")
	end)

	teardown(function()
		os.execute("kill " .. publisher .. " " .. daemon)
		os.execute("rm -rf " .. dir)
	end)

	it("returns nil when the bus cannot be reached", function()
		assert.is_nil(vesk.connect(dir .. "/none.sock"))
	end)

	it("calls methods and converts tables both ways", function()
		local conn = assert(vesk.connect(sock, 5))
		local args = {text = "hi", flag = true, n = 42, big = 8589934592, f = 1.5,
			list = {1, "two", {three = 3}}, nested = {deep = {deeper = "yes"}}}
		assert.are.same(args, conn:call("test", "echo", args))
		-- Several reply messages give one value each; none gives an empty table.
		local a, b = conn:call("test", "multi", {})
		assert.are.same({n = 0}, a)
		assert.are.same({n = 1}, b)
		assert.are.same({}, conn:call("test", "silent"))
		conn:close()
	end)

	it("reports failures as nil and the bus status", function()
		local conn = assert(vesk.connect(sock))
		local cases = {
			{"nothing", "here", {}, 4},
			{"test", "nosuch", {}, 3},
			{"test", "fail", {code = 2}, 2},
			{"test", "fail", {code = 7}, 7},
		}
		for _, c in ipairs(cases) do
			local reply, status = conn:call(c[1], c[2], c[3])
			assert.is_nil(reply)
			assert.are.equal(c[4], status)
		end
		conn:close()
		assert.has_error(function() conn:call("test", "echo", {}) end)
	end)

	it("reaches an object that came back under a new id on the same connection", function()
		local function start()
			publisher = sh(string.format("%s/bus/tests/vesk-test-publisher %s test other >%s/pub 2>&1 & echo $!",
				build, sock, dir))
			os.execute("for i in $(seq 100); do grep -q ready " .. dir .. "/pub && break; sleep 0.05; done")
		end
		local conn = assert(vesk.connect(sock, 5))
		assert.are.same({text = "a"}, conn:call("test", "echo", {text = "a"}))
		-- The method's own "not found" is the answer, not a lost object.
		assert.are.same({nil, 4}, {conn:call("test", "fail", {code = 4})})
		os.execute("kill " .. publisher .. "; while kill -0 " .. publisher .. " 2>/dev/null; do sleep 0.02; done")
		os.execute("rm -f " .. dir .. "/pub")
		for _ = 1, 100 do
			local listed = false
			for _, name in ipairs(conn:objects()) do
				listed = listed or name == "test"
			end
			if not listed then
				break
			end
			os.execute("sleep 0.05")
		end
		assert.are.same({nil, 4}, {conn:call("test", "echo", {text = "b"})})
		start()
		assert.are.same({text = "c"}, conn:call("test", "echo", {text = "c"}))
		assert.are.same({n = 0}, conn:call("other", "multi", {}))
		conn:close()
	end)

	it("lists objects and their signatures", function()
		local conn = assert(vesk.connect(sock))
		local objs = conn:objects()
		table.sort(objs)
		assert.are.same({"other", "test"}, objs)
		local sig = conn:signatures("test")
		assert.are.same({text = 3, flag = 7}, sig.echo)
		assert.are.same({code = 5}, sig.fail)
		assert.are.same({}, sig.multi)
		local none, status = conn:signatures("nothing")
		assert.is_nil(none)
		assert.are.equal(4, status)
		conn:close()
	end)
end)
