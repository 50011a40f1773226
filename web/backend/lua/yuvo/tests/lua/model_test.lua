-- The configuration model and the bus wrapper against a private veskd and
-- a fixture publisher of `dalk` and `session` that records every call.
local sh = dofile(debug.getinfo(1, "S").source:match("^@(.*)/") .. "/../helper.lua").sh

describe("configuration model", function()
	local root, build = os.getenv("IMAGE_ROOT"), os.getenv("BUILD_DIR")
	local dir, sock, daemon, publisher
	local util, jsonc, model

	local function write(name, text)
		local fh = assert(io.open(dir .. "/" .. name, "w"))
		fh:write(text)
		fh:close()
	end

	local function reply(method, value, type_)
		write("dalk." .. method .. (type_ and "." .. type_ or "") .. ".json", jsonc.stringify(value))
	end

	local function fail(method, status)
		write("dalk." .. method .. ".status", tostring(status))
	end

	-- the calls made since the last reset, as {name, message}
	local function calls()
		local list = {}
		local fh = io.open(dir .. "/calls")
		if fh then
			for line in fh:lines() do
				local name, msg = line:match("^(%S+) (.*)$")
				list[#list + 1] = {name, jsonc.parse(msg)}
			end
			fh:close()
		end
		return list
	end

	local function reset()
		os.execute("rm -f " .. dir .. "/dalk.* " .. dir .. "/calls")
	end

	setup(function()
		dir = sh("mktemp -d /tmp/yuvo-model.XXXXXX")
		sock = dir .. "/vesk.sock"
		os.execute("mkdir -p " .. dir .. "/acl")
		daemon = sh(string.format("%s/sbin/veskd -s %s -A %s/acl >/dev/null 2>&1 & echo $!", root, sock, dir))
		os.execute("for i in $(seq 100); do [ -S " .. sock .. " ] && break; sleep 0.05; done")
		publisher = sh(string.format("%s/web/backend/lua/yuvo/yuvo-test-rpc %s %s >%s/pub 2>&1 & echo $!",
			build, sock, dir, dir))
		os.execute("for i in $(seq 100); do grep -q ready " .. dir .. "/pub && break; sleep 0.05; done")
		util = require("yuvo.util")
		jsonc = require("yuvo.jsonc")
		model = require("yuvo.model.dalk")
	end)

	teardown(function()
		os.execute("kill " .. publisher .. " " .. daemon)
		os.execute("rm -rf " .. dir)
	end)

	before_each(function()
		reset()
		model:set_session_id(nil)
	end)

	it("raises only when no bus can be reached, then keeps one connection", function()
		assert.has_error(function() util.vesk("dalk", "get", {}, dir .. "/none.sock") end,
			"Unable to establish vesk connection")
		local objects = util.vesk(nil, nil, nil, sock, 5)
		table.sort(objects)
		assert.are.same({"dalk", "network.rrdns", "session"}, objects)
		-- later paths are ignored
		assert.is_table(util.vesk("dalk", "get", "not a table", dir .. "/none.sock"))
		assert.are.same({{"dalk.get", {}}}, calls())
		assert.are.same({nil, 4, "NOT_FOUND"}, {util.vesk("nothing", "here", {})})
		assert.is_table(util.vesk("session").set)
	end)

	it("is its own cursor", function()
		assert.are.equal(model, model.cursor())
		assert.are.equal(model, model:cursor_state())
		assert.are.equal("x", model.substate("x"))
		assert.are.equal("/etc/config", model:get_confdir())
		assert.are.equal("/tmp/.dalk", model:get_savedir())
		assert.is_false(model:set_confdir("/x"))
		assert.is_false(model:set_savedir("/x"))
		assert.is_true(model:load("x") and model:save("x") and model:unload("x"))
	end)

	it("reads options and sections, with the session id once it is set", function()
		reply("get", {value = "192.0.2.1"})
		assert.are.equal("192.0.2.1", model:get("network", "lan", "ipaddr"))
		assert.are.same({"dalk.get", {config = "network", section = "lan", option = "ipaddr"}}, calls()[1])

		model:set_session_id("0123456789abcdef0123456789abcdef")
		assert.are.equal("0123456789abcdef0123456789abcdef", model:get_session_id())
		reply("get", {values = {[".name"] = "lan", [".type"] = "interface", ipaddr = "192.0.2.1"}})
		assert.are.same({"interface", "lan"}, {model:get("network", "lan")})
		assert.are.same({"dalk.get", {config = "network", section = "lan",
			vesk_rpc_session = "0123456789abcdef0123456789abcdef"}}, calls()[2])
		assert.are.equal("192.0.2.1", model:get_all("network", "lan").ipaddr)

		reply("get", {value = {"a", "b"}})
		assert.are.same({"a", "b"}, model:get_list("network", "lan", "dns"))
		reply("get", {value = "a"})
		assert.are.same({"a"}, model:get_list("network", "lan", "dns"))
		assert.are.same({}, model:get_list("network", "lan"))

		reply("state", {value = "up"})
		assert.are.equal("up", model:get_state("network", "lan", "state"))
		assert.are.equal("dalk.state", calls()[#calls()][1])

		local n = #calls()
		assert.are.same({false, "Invalid argument"}, {model:get("network", "lan", ".name")})
		assert.are.same({false, "Invalid argument"}, {model:get("network", "lan", 5)})
		assert.are.equal(0, select("#", model:get("network")))
		assert.are.equal(n, #calls())
	end)

	it("reports failures with its own status texts", function()
		local cases = {
			{1, "Invalid command"}, {2, "Invalid argument"}, {3, "Method not found"}, {4, "Entry not found"},
			{5, "No data"}, {6, "Permission denied"}, {7, "Timeout"}, {8, "Not supported"},
			{9, "Unknown error"}, {10, "Connection failed"},
		}
		for _, c in ipairs(cases) do
			fail("get", c[1])
			assert.are.same({false, c[2]}, {model:get("network", "lan", "ipaddr")})
			assert.are.same({false, c[2]}, {model:get_all("network", "lan")})
			assert.is_false(model:get_bool("network", "lan", "auto"))
		end
		fail("commit", 6)
		assert.are.same({false, "Permission denied"}, {model:commit("network")})
		fail("changes", 4)
		assert.are.same({nil, "Entry not found"}, {model:changes("network")})
	end)

	it("converts booleans and first values", function()
		for _, c in ipairs({{"1", true}, {"true", true}, {"yes", true}, {"on", true}, {"0", false}, {"off", false}}) do
			reply("get", {value = c[1]})
			assert.are.equal(c[2], model:get_bool("system", "ntp", "enabled"))
		end
		reply("get", {values = {
			a = {[".name"] = "a", [".index"] = 1, size = "x"},
			b = {[".name"] = "b", [".index"] = 2, size = "12"},
		}})
		assert.are.equal(12, model:get_first("p", "t", "size", 5))
		assert.are.equal("x", model:get_first("p", "t", "size", "d"))
		assert.are.equal("a", model:get_first("p", "t"))
		assert.is_false(model:get_first("p", "t", "size", true))
		assert.are.equal("d", model:get_first("p", "t", "missing", "d"))
	end)

	it("walks sections in index order and stops on false", function()
		reply("get", {values = {
			third = {[".name"] = "third", [".index"] = 2},
			first = {[".name"] = "first", [".index"] = 0},
			second = {[".name"] = "second", [".index"] = 1},
		}})
		local seen = {}
		assert.is_true(model:foreach("network", "interface", function(s) seen[#seen + 1] = s[".name"] end))
		assert.are.same({"first", "second", "third"}, seen)
		assert.are.same({config = "network", type = "interface"}, calls()[1][2])
		seen = {}
		assert.is_true(model:foreach("network", nil, function(s)
			seen[#seen + 1] = s[".name"]
			return false
		end))
		assert.are.same({"first"}, seen)

		reply("get", {values = {}})
		assert.is_false(model:foreach("network", "none", function() end))
		reset()
		assert.are.same({false, "No data"}, {model:foreach("network", "x", function() end)})
		fail("get", 6)
		assert.are.same({false, "Permission denied"}, {model:foreach("network", "x", function() end)})
		assert.are.same({false, "Invalid argument"}, {model:foreach("network", "x", "nope")})
	end)

	it("stages changes", function()
		reply("add", {section = "cfg0a1b2c"})
		assert.are.equal("cfg0a1b2c", model:add("network", "route"))
		assert.are.equal("cfg0a1b2c", model:section("network", "route", nil, {target = "x"}))
		assert.is_true(model:set("network", "wan", "interface"))
		assert.is_true(model:set("network", "lan", "proto", "static"))
		assert.is_true(model:tset("network", "lan", {ipaddr = "192.0.2.1", mtu = "1500"}))
		assert.is_true(model:set_list("network", "lan", "dns", "192.0.2.53"))
		assert.is_true(model:set_list("network", "lan", "dns", {"a", "b"}))
		assert.is_true(model:set_list("network", "lan", "dns", {}))
		assert.is_false(model:set_list("network", nil, "dns", "x"))
		assert.is_true(model:delete("network", "lan", "mtu"))
		assert.is_true(model:revert("network"))
		assert.is_true(model:commit("network"))
		local expect = {
			{"dalk.add", {config = "network", type = "route"}},
			{"dalk.add", {config = "network", type = "route", values = {target = "x"}}},
			{"dalk.add", {config = "network", type = "interface", name = "wan"}},
			{"dalk.set", {config = "network", section = "lan", values = {proto = "static"}}},
			{"dalk.set", {config = "network", section = "lan", values = {ipaddr = "192.0.2.1", mtu = "1500"}}},
			{"dalk.set", {config = "network", section = "lan", values = {dns = {"192.0.2.53"}}}},
			{"dalk.set", {config = "network", section = "lan", values = {dns = {"a", "b"}}}},
			{"dalk.delete", {config = "network", section = "lan", option = "dns"}},
			{"dalk.delete", {config = "network", section = "lan", option = "mtu"}},
			{"dalk.revert", {config = "network"}},
			{"dalk.commit", {config = "network"}},
		}
		assert.are.same(expect, calls())

		reset()
		assert.is_false(model:set("network", "wan", "interface"))
		fail("set", 6)
		assert.are.same({false, "Permission denied"}, {model:set("network", "lan", "proto", "dhcp")})
	end)

	it("reorders around a moved section", function()
		reply("get", {values = {
			wan = {[".name"] = "wan", [".index"] = 0},
			lan = {[".name"] = "lan", [".index"] = 1},
			guest = {[".name"] = "guest", [".index"] = 2},
			vpn = {[".name"] = "vpn", [".index"] = 3},
		}})
		local cases = {
			{"lan", 0, {"lan", "wan", "guest", "vpn"}},
			{"wan", 2, {"lan", "guest", "wan", "vpn"}},
			{"vpn", 1, {"wan", "vpn", "lan", "guest"}},
			{"lan", 9, {"wan", "guest", "vpn", "lan"}},
		}
		for _, c in ipairs(cases) do
			reset()
			reply("get", {values = {
				wan = {[".name"] = "wan", [".index"] = 0},
				lan = {[".name"] = "lan", [".index"] = 1},
				guest = {[".name"] = "guest", [".index"] = 2},
				vpn = {[".name"] = "vpn", [".index"] = 3},
			}})
			assert.is_true(model:reorder("network", c[1], c[2]))
			local last = calls()[#calls()]
			assert.are.same({"dalk.order", {config = "network", sections = c[3]}}, last)
		end
		reset()
		assert.is_true(model:reorder("network", {"b", "a"}))
		assert.are.same({{"dalk.order", {config = "network", sections = {"b", "a"}}}}, calls())
		assert.are.same({false, "Invalid argument"}, {model:reorder("network", "lan")})
	end)

	it("deletes by match, by comparator and by type", function()
		reply("get", {values = {
			a = {[".name"] = "a", proto = "static"},
			b = {[".name"] = "b", proto = "dhcp"},
		}})
		assert.is_true(model:delete_all("network", "interface", {proto = "dhcp"}))
		assert.is_true(model:delete_all("network", "interface", function(s) return s.proto == "static" end))
		assert.is_true(model:delete_all("network", "interface"))
		assert.are.same({false, "Invalid argument"}, {model:delete_all("network", "interface", 5)})
		local got = calls()
		assert.are.same({"dalk.delete", {config = "network", type = "interface", match = {proto = "dhcp"}}}, got[1])
		assert.are.same({"dalk.get", {config = "network", type = "interface"}}, got[2])
		assert.are.same({"dalk.delete", {config = "network", section = "a"}}, got[3])
		assert.are.same({"dalk.delete", {config = "network", type = "interface"}}, got[4])
		assert.are.equal(4, #got)
	end)

	it("lists changes", function()
		reply("changes", {changes = {{"set", "lan", "proto", "dhcp"}}})
		assert.are.same({{"set", "lan", "proto", "dhcp"}}, model:changes("network"))
		reply("changes", {})
		assert.are.same({}, model:changes())
	end)

	it("applies with rollback, keeps the token and confirms it", function()
		local sid = "abcdefabcdefabcdefabcdefabcdef01"
		model:set_session_id(sid)
		reply("get", {value = "30"})
		local before = os.time()
		local token = model:apply(true)
		assert.matches("^%x+$", token)
		assert.are.equal(32, #token)
		assert.are.equal(token:lower(), token)

		local got = calls()
		assert.are.same({"dalk.get", {config = "yuvo", section = "apply", option = "rollback", vesk_rpc_session = sid}},
			got[1])
		assert.are.same({"dalk.apply", {timeout = 90, rollback = true, vesk_rpc_session = sid}}, got[2])
		assert.are.equal("session.set", got[3][1])
		local rec = got[3][2].values.rollback
		assert.are.equal(string.rep("0", 32), got[3][2].vesk_rpc_session)
		assert.are.same({token, sid}, {rec.token, rec.session})
		assert.is_true(rec.timeout >= before + 90 and rec.timeout <= os.time() + 90)

		local pending, remaining, applier, stored = model:rollback_pending()
		assert.is_true(pending)
		assert.is_true(remaining > 0 and remaining <= 90)
		assert.are.same({sid, token}, {applier, stored})

		-- another session confirms with the wrong token: refused before wemp sees it
		model:set_session_id("ffffffffffffffffffffffffffffffff")
		reset()
		assert.are.same({false, "Permission denied"}, {model:confirm(token:sub(1, 31) .. "x")})
		assert.are.same({false, "Permission denied"}, {model:confirm(token .. "0")})
		assert.are.same({false, "Permission denied"}, {model:confirm(nil)})
		for _, c in ipairs(calls()) do
			assert.are_not.equal("dalk.confirm", c[1])
		end

		fail("confirm", 5)
		assert.are.same({false, "No data"}, {model:confirm(token)})
		assert.is_true(model:rollback_pending())

		reset()
		assert.is_true(model:confirm(token))
		got = calls()
		assert.are.same({"dalk.confirm", {vesk_rpc_session = sid}}, got[2])
		assert.are.same({"session.set", {vesk_rpc_session = string.rep("0", 32), values = {rollback = {}}}}, got[3])
		assert.is_false(model:rollback_pending())
		assert.are.same({false, "No data"}, {model:confirm(token)})
		assert.are.same({false, "No data"}, {model:rollback()})
	end)

	it("takes the rollback window from the package, at least 90 seconds", function()
		model:set_session_id("abcdefabcdefabcdefabcdefabcdef02")
		local cases = {{{value = "120"}, 120}, {{value = "abc"}, 90}, {nil, 90}}
		for _, c in ipairs(cases) do
			reset()
			if c[1] then
				reply("get", c[1])
			else
				fail("get", 4)
			end
			assert.is_string(model:apply(true))
			assert.are.equal(c[2], calls()[2][2].timeout)
		end
		reset()
		fail("apply", 6)
		assert.are.same({false, "Permission denied"}, {model:apply(true)})
		assert.are.equal(2, #calls())
	end)

	it("rolls back a pending apply with the applying session", function()
		local sid = "abcdefabcdefabcdefabcdefabcdef03"
		model:set_session_id(sid)
		reply("get", {value = "90"})
		assert.is_string(model:apply(true))
		model:set_session_id(nil)
		reset()
		fail("rollback", 6)
		assert.are.same({false, "Permission denied"}, {model:rollback()})
		assert.is_true(model:rollback_pending())
		reset()
		assert.is_true(model:rollback())
		assert.are.same({"dalk.rollback", {vesk_rpc_session = sid}}, calls()[2])
		assert.is_false(model:rollback_pending())
	end)

	it("does not count an expired record as pending", function()
		util.vesk("session", "set", {vesk_rpc_session = string.rep("0", 32), values = {
			rollback = {token = "t", session = "s", timeout = os.time() - 1}}})
		assert.is_false(model:rollback_pending())
		assert.are.same({false, "No data"}, {model:confirm("t")})
		util.vesk("session", "set", {vesk_rpc_session = string.rep("0", 32), values = {
			rollback = {token = "t", session = "s", timeout = os.time() + 50}}})
		assert.is_true(model:rollback_pending())
		util.vesk("session", "set", {vesk_rpc_session = string.rep("0", 32), values = {rollback = {}}})
	end)

	it("applies without rollback by committing every changed package first", function()
		model:set_session_id("abcdefabcdefabcdefabcdefabcdef04")
		reply("changes", {changes = {network = {{"set", "lan", "proto", "dhcp"}}, firewall = {{"add", "x", "rule"}}}})
		assert.is_true(model:apply(false))
		local got = calls()
		assert.are.same({"dalk.changes", {vesk_rpc_session = "abcdefabcdefabcdefabcdefabcdef04"}}, got[1])
		local committed = {got[2][2].config, got[3][2].config}
		table.sort(committed)
		assert.are.same({"firewall", "network"}, committed)
		assert.are.same({"dalk.commit", "dalk.commit"}, {got[2][1], got[3][1]})
		assert.are.same({"dalk.apply", {rollback = false, vesk_rpc_session = "abcdefabcdefabcdefabcdefabcdef04"}},
			got[4])
		assert.are.equal(4, #got)

		reset()
		reply("changes", {changes = {network = {}}})
		fail("commit", 6)
		assert.are.same({false, "Permission denied"}, {model:apply(false)})
		for _, c in ipairs(calls()) do
			assert.are_not.equal("dalk.apply", c[1])
		end
	end)

	it("reads the interface's package once before a session and each section once under one", function()
		local function fresh()
			package.loaded["yuvo.config"] = nil
			return require("yuvo.config")
		end
		reset()
		model:set_session_id(nil)
		reply("get", {values = {main = {[".name"] = "main", lang = "auto"}, ccache = {enable = "1"}}})
		local config = fresh()
		assert.are.equal("auto", config.main.lang)
		assert.are.equal("1", config.ccache.enable)
		assert.is_nil(config.sauth)
		assert.are.same({{"dalk.get", {config = "yuvo"}}}, calls())

		-- A section first asked under a session is that session's.
		model:set_session_id("abcdefabcdefabcdefabcdefabcdef05")
		reply("get", {values = {[".name"] = "apply", rollback = "30"}})
		assert.are.equal("30", config.apply.rollback)
		assert.are.equal("30", config.apply.rollback)
		assert.are.same({"dalk.get", {config = "yuvo", section = "apply",
			vesk_rpc_session = "abcdefabcdefabcdefabcdefabcdef05"}}, calls()[2])
		assert.are.equal(2, #calls())
		fail("get", 6)
		assert.is_nil(config.sauth)

		-- No package read: each section on its own, the failure not kept.
		reset()
		model:set_session_id(nil)
		fail("get", 6)
		config = fresh()
		assert.is_nil(config.main)
		os.execute("rm -f " .. dir .. "/dalk.get.status")
		reply("get", {values = {[".name"] = "main", lang = "en"}})
		assert.are.equal("en", config.main.lang)
		assert.are.same({"dalk.get", {config = "yuvo", section = "main"}}, calls()[3])
		model:set_session_id(nil)
	end)
end)
