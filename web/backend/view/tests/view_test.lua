-- The page frame: the environment object, the pending-change script, the
-- login page's HTTPS probe and the version module.
local here = debug.getinfo(1, "S").source:match("^@(.*/)")
local dtests = here .. "../../dispatch/tests/"
package.path = dtests .. "lua/?.lua;" .. package.path
local h = dofile(dtests .. "cgi_helper.lua")
local json = require "yuvo.jsonc"

local SID = ("1"):rep(32)
local TOKEN = ("a"):rep(32)

before_each(function()
	h.reset()
	os.execute("rm -f " .. h.menudir .. "/*; cp " .. dtests .. "menu/base.json " .. h.menudir .. "/")
	h.session(SID, {token = TOKEN, username = "root"}, {["yuvo-test"] = {"read", "write"}})
end)

local function page(path, env)
	env = env or {}
	env.PATH_INFO = path
	env.REQUEST_METHOD = env.REQUEST_METHOD or "GET"
	env.HTTP_COOKIE = env.HTTP_COOKIE or "sysauth=" .. SID
	local _, body = h.split(h.request(env))
	return body
end

local function environment(body)
	local text = body:match("L = new Yuvo%((.-)%);\n")
	return text, json.parse(text)
end

describe("environment object", function()
	it("for a logged-in session: keys in order, clamps, no rollback token", function()
		h.bus.config.yuvo.main.pollinterval = "3"
		local text, env = environment(page("/admin/status/routes", {DOCUMENT_ROOT = "/www"}))
		local keys = {}
		for k in text:gmatch('"([%w_]+)": ') do
			keys[#keys + 1] = k
		end
		assert.are.same({"token", "media", "resource", "scriptname", "pathinfo", "documentroot", "requestpath",
			"dispatchpath", "pollinterval", "veskpath", "sessionid", "nodespec", "apply_rollback", "apply_holdoff",
			"apply_timeout", "apply_display"}, keys)
		assert.are.equal(TOKEN, env.token)
		assert.are.equal(SID, env.sessionid)
		assert.are.equal("3", env.pollinterval)
		assert.are.equal(90, env.apply_rollback)
		assert.are.equal(1, env.apply_holdoff)
		assert.are.equal(5, env.apply_timeout)
		assert.are.equal(1.5, env.apply_display)
		assert.are.same({"admin", "status", "routes"}, env.requestpath)
		assert.are.equal("view", env.nodespec.action.type)
		assert.is_false(env.nodespec.readonly)
	end)

	it("escapes < inside the script", function()
		h.bus.config.yuvo.main.veskpath = "</script><script>alert(1)</script>"
		local body = page("/admin/status/routes")
		assert.falsy(body:find("</script><script>alert", 1, true))
		local _, env = environment(body)
		assert.are.equal("</script><script>alert(1)</script>", env.veskpath)
	end)
end)

describe("pending apply", function()
	it("the countdown and token go only to the session that applied", function()
		h.bus.rollback = {token = "rb-token-1", session = SID, timeout = os.time() + 60}
		local body = page("/admin/status/routes")
		assert.truthy(body:find('L.ui.changes.confirm(true, Date.now() + ', 1, true))
		assert.truthy(body:find('"rb-token-1"', 1, true))
		h.bus.rollback.session = ("9"):rep(32)
		body = page("/admin/status/routes")
		assert.falsy(body:find("rb-token-1", 1, true))
	end)

	it("the login page never carries the rollback token", function()
		h.bus.rollback = {token = "rb-token-1", session = SID, timeout = os.time() + 60}
		local body = page("/admin", {HTTP_COOKIE = ""})
		assert.truthy(body:find("Authorization Required", 1, true))
		assert.falsy(body:find("rb-token-1", 1, true))
	end)
end)

describe("login page", function()
	it("carries the HTTPS probe when sorvex has a key and an HTTPS listener", function()
		local key = h.tmp .. "/sorvex.key"
		h.put(key, "k")
		h.bus.config.sorvex = {main = {[".type"] = "sorvex", listen_https = {"0.0.0.0:8443", "[::]:8443"}, key = key}}
		local body = page("/admin", {HTTP_COOKIE = ""})
		assert.truthy(body:find("'https://' + window.location.hostname + ':' + \"8443\"", 1, true))
		assert.truthy(body:find("/icons/loading.gif?", 1, true))
		h.bus.config.sorvex.main.key = h.tmp .. "/absent.key"
		body = page("/admin", {HTTP_COOKIE = ""})
		assert.falsy(body:find("loading.gif", 1, true))
	end)

	it("escapes the form action", function()
		local body = page("/admin", {HTTP_COOKIE = "", QUERY_STRING = "a=\"><x>"})
		assert.truthy(body:find('action="/cgi-bin/yuvo/admin?a=&#34;&#62;&#60;x&#62;"', 1, true))
	end)
end)

describe("version", function()
	local version = require "yuvo.version"
	local cases = {
		{"DISTRIB_ID='Vantrel'\nDISTRIB_REVISION='r1'\n", {"Vantrel", "Development Snapshot", nil}},
		{"DISTRIB_DESCRIPTION='Vantrel 1.0'\nDISTRIB_REVISION='r7'\n", {"", "Vantrel 1.0 r7", "r7"}},
		{"DISTRIB_DESCRIPTION='Vantrel 1.0 r7'\nDISTRIB_REVISION='r7'\n", {"", "Vantrel 1.0 r7", "r7"}},
		{"DISTRIB_DESCRIPTION='Vantrel'\n", {"", "Vantrel", nil}},
		{"broken ==", {"Vantrel", "Development Snapshot", nil}},
	}
	for i, c in ipairs(cases) do
		it("release file " .. i, function()
			local path = h.tmp .. "/release"
			h.put(path, c[1])
			assert.are.same(c[2], {version.parse(path)})
		end)
	end
	it("has build identifiers", function()
		assert.truthy(version.yuvoversion:match("^%S+$"))
	end)
end)
