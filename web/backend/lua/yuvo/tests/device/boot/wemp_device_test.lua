-- The configuration model against the real RPC daemon of a booted device:
-- reads, staged changes per session, commit, apply with rollback and its
-- token, confirmation and the model's status texts.
local sh = dofile(debug.getinfo(1, "S").source:match("^@(.*)/") .. "/../../helper.lua").sh

describe("configuration model over wemp", function()
	local util, model, sid

	local function login()
		local reply = util.vesk("session", "login", {username = "root", password = ""})
		assert.is_table(reply)
		assert.are.equal(32, #reply.vesk_rpc_session)
		return reply.vesk_rpc_session
	end

	setup(function()
		util = require("yuvo.util")
		model = require("yuvo.model.dalk")
		sid = login()
	end)

	before_each(function()
		model:set_session_id(sid)
	end)

	it("reads the committed packages", function()
		model:set_session_id(nil)
		assert.are.equal("auto", model:get("yuvo", "main", "lang"))
		assert.are.same({"core", "main"}, {model:get("yuvo", "main")})
		model:set_session_id(sid)
		assert.are.equal("auto", require("yuvo.config").main.lang)
		assert.are.equal("one", model:get("yuvoprobe", "main", "value"))
		local all = model:get_all("yuvoprobe", "main")
		assert.are.same({"main", "probe", "one"}, {all[".name"], all[".type"], all.value})
		local names = {}
		assert.is_true(model:foreach("yuvoprobe", "probe", function(s) names[#names + 1] = s[".name"] end))
		assert.are.same({"main", "second", "third"}, names)
		assert.are.same({false, "Entry not found"}, {model:get("yuvoprobe", "main", "missing")})
		assert.are.same({false, "Permission denied"}, {model:get("nosuchpackage", "main", "x")})
	end)

	it("stages changes per session and commits them", function()
		assert.is_true(model:set("yuvoprobe", "main", "value", "two"))
		assert.are.equal("two", model:get("yuvoprobe", "main", "value"))
		local other = login()
		model:set_session_id(other)
		assert.are.equal("one", model:get("yuvoprobe", "main", "value"))
		model:set_session_id(sid)

		local name = model:add("yuvoprobe", "probe")
		assert.is_string(name)
		assert.is_true(model:set_list("yuvoprobe", name, "items", {"a", "b"}))
		assert.are.same({"a", "b"}, model:get_list("yuvoprobe", name, "items"))
		assert.is_true(model:reorder("yuvoprobe", "third", 0))
		local changes = model:changes("yuvoprobe")
		assert.is_true(#changes >= 3)
		assert.is_table(model:changes().yuvoprobe)

		assert.is_true(model:commit("yuvoprobe"))
		assert.are.same({}, model:changes("yuvoprobe"))
		assert.are.equal("two", sh("dalk get yuvoprobe.main.value"))
		-- an anonymous section's name is generated again when the file is read
		assert.are.equal("a b", sh("dalk get 'yuvoprobe.@probe[3].items'"))
		local order = {}
		model:foreach("yuvoprobe", nil, function(s) order[#order + 1] = s[".name"] end)
		assert.are.same({"third", "main", "second"}, {order[1], order[2], order[3]})
		assert.are.equal(4, #order)

		assert.is_true(model:set("yuvoprobe", "main", "value", "staged"))
		assert.is_true(model:revert("yuvoprobe"))
		assert.are.equal("two", model:get("yuvoprobe", "main", "value"))
	end)

	it("applies with rollback, checks the token and confirms", function()
		assert.is_true(model:set("yuvoprobe", "main", "value", "three"))
		local token = model:apply(true)
		assert.matches("^[0-9a-f]+$", token)
		assert.are.equal(32, #token)
		local pending, remaining, applier, stored = model:rollback_pending()
		assert.is_true(pending)
		assert.is_true(remaining > 80 and remaining <= 90)
		assert.are.same({sid, token}, {applier, stored})
		assert.are.equal("three", sh("dalk get yuvoprobe.main.value"))

		-- another session with a wrong token is refused by the model
		model:set_session_id(login())
		assert.are.same({false, "Permission denied"}, {model:confirm(string.rep("0", 32))})
		assert.is_true(model:rollback_pending())
		assert.is_true(model:confirm(token))
		assert.is_false(model:rollback_pending())
		assert.are.same({false, "No data"}, {model:confirm(token)})
		assert.are.equal("three", sh("dalk get yuvoprobe.main.value"))
	end)

	it("rolls a pending apply back", function()
		assert.is_true(model:set("yuvoprobe", "main", "value", "four"))
		assert.is_string(model:apply(true))
		assert.are.equal("four", sh("dalk get yuvoprobe.main.value"))
		assert.is_true(model:rollback())
		assert.are.equal("three", sh("dalk get yuvoprobe.main.value"))
		assert.is_false(model:rollback_pending())
		assert.are.same({false, "No data"}, {model:rollback()})
	end)

	it("applies without rollback after committing", function()
		assert.is_true(model:set("yuvoprobe", "main", "value", "five"))
		assert.is_true(model:apply(false))
		assert.are.same({}, model:changes("yuvoprobe"))
		assert.are.equal("five", sh("dalk get yuvoprobe.main.value"))
	end)

	it("reports refusals with its own texts", function()
		model:set_session_id(string.rep("f", 32))
		local ok, err = model:set("yuvoprobe", "main", "value", "six")
		assert.is_false(ok)
		assert.is_string(err)
		assert.are.equal("five", sh("dalk get yuvoprobe.main.value"))
		model:set_session_id(sid)
		assert.are.same({false, "Invalid argument"}, {model:get("yuvoprobe", "main", ".name")})
		assert.are.same({false, "Invalid argument"}, {model:reorder("yuvoprobe", 5)})
	end)
end)
