-- Requests through the CGI front end with the test menu and a stand-in
-- bus: every action, the error replies byte for byte, logins and tokens.
local here = debug.getinfo(1, "S").source:match("^@(.*/)")
package.path = here .. "lua/?.lua;" .. package.path
local h = dofile(here .. "cgi_helper.lua")
local auth = require "yuvo.dispatcher.auth"

local SID = ("1"):rep(32)
local TOKEN = ("a"):rep(32)
local logged = {}
auth.syslog = function(line)
	logged[#logged + 1] = line
end

local DEFAULTS = "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-cache\r\nExpires: 0\r\n" ..
	"X-Frame-Options: SAMEORIGIN\r\nX-XSS-Protection: 1; mode=block\r\nX-Content-Type-Options: nosniff\r\n"
local PLAIN = DEFAULTS:gsub("text/html; charset=utf%-8", "text/plain")

local function get(path, env)
	env = env or {}
	env.PATH_INFO = path
	env.REQUEST_METHOD = env.REQUEST_METHOD or "GET"
	return h.request(env)
end

local function cookie_env(extra)
	local env = {HTTP_COOKIE = "sysauth=" .. SID}
	for k, v in pairs(extra or {}) do
		env[k] = v
	end
	return env
end

before_each(function()
	h.reset()
	os.execute("rm -f " .. h.menudir .. "/*; cp " .. here .. "menu/base.json " .. h.menudir .. "/")
	h.session(SID, {token = TOKEN, username = "root"}, {["yuvo-test"] = {"read", "write"}, ["yuvo-ro"] = {"read"}})
	logged = {}
end)

describe("replies without a body", function()
	local cases = {
		{"protected node without a session", "/admin/dalk/apply_rollback", {REQUEST_METHOD = "OPTIONS"},
			"Status: 403 Forbidden\r\nX-Yuvo-Login-Required: yes\r\n\r\n"},
		{"CORS preflight on a node without authentication", "/admin/dalk/confirm",
			{REQUEST_METHOD = "OPTIONS", HTTP_ORIGIN = "http://192.0.2.9"},
			"Status: 200 OK\r\nAccess-Control-Allow-Origin: http://192.0.2.9\r\n" ..
			"Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n\r\n"},
		{"CORS preflight without Origin", "/admin/dalk/confirm", {REQUEST_METHOD = "OPTIONS"},
			"Status: 200 OK\r\nAccess-Control-Allow-Origin: *\r\n" ..
			"Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n\r\n"},
		{"GET on a POST-only node", "/admin/dalk/revert", cookie_env(),
			"Status: 405 Method Not Allowed\r\nAllow: POST\r\n\r\n"},
		{"ACL group the session lacks", "/admin/secret", cookie_env(), "Status: 403 Forbidden\r\n\r\n"},
	}
	for _, c in ipairs(cases) do
		it(c[1], function()
			local reply = get(c[2], c[3])
			assert.are.equal(c[4], reply)
		end)
	end
end)

describe("actions", function()
	it("call with leading parameters and wildcard arguments", function()
		local reply = get("/admin/translations/de/x%20y")
		assert.are.equal("Status: 200 OK\r\n" .. PLAIN .. "\r\nargs=lead,de,x y;path=admin/translations;" ..
			"requestpath=admin/translations/de/x y", reply)
	end)

	it("alias keeps the first dispatch's request path", function()
		local _, body = h.split(get("/admin/go", cookie_env()))
		assert.are.equal("args=lead;path=admin/translations;requestpath=admin/go", body)
	end)

	it("rewrite drops segments and puts its path in front", function()
		local _, body = h.split(get("/admin/rw/a/b", cookie_env()))
		assert.are.equal("args=lead,a,b;path=admin/translations;requestpath=admin/rw/a/b", body)
	end)

	it("arcombine takes the second target with arguments", function()
		local _, body = h.split(get("/admin/combined/7", cookie_env()))
		assert.are.equal("args=7;path=admin/combined;requestpath=admin/combined/7", body)
		local _, page = h.split(get("/admin/combined", cookie_env()))
		assert.truthy(page:find('ui.instantiateView("list")', 1, true))
	end)

	it("firstchild without recursion takes the first child whatever its action", function()
		local _, body = h.split(get("/admin/empty", cookie_env()))
		assert.are.equal("args=;path=admin/empty/child;requestpath=admin/empty", body)
	end)

	it("the root's recursive search lands on the status overview", function()
		local lines, body = h.split(get("/", cookie_env()))
		assert.are.equal("Status: 200 OK", lines[1])
		assert.truthy(body:find('<h2 name="content">Status</h2>', 1, true))
		assert.truthy(body:find('"dispatchpath": ["admin","status","overview"]', 1, true) or
			body:find('"dispatchpath": ["admin", "status", "overview"]', 1, true))
	end)

	it("view renders the view loader", function()
		local lines, body = h.split(get("/admin/status/routes", cookie_env()))
		assert.are.equal("Status: 200 OK", lines[1])
		assert.truthy(body:find('<div class="spinning">Loading view…</div>', 1, true))
		assert.truthy(body:find('ui.instantiateView("status\\/routes")', 1, true))
		assert.truthy(body:find('"readonly":false', 1, true))
	end)

	it("a node held read-only gets readonly in its nodespec", function()
		local _, body = h.split(get("/admin/readonly", cookie_env()))
		assert.truthy(body:find('"readonly":true', 1, true))
	end)
end)

describe("call errors", function()
	local cases = {
		{"/admin/calls/nofunc", 'Cannot resolve function "absent". Is it misspelled or local?'},
		{"/admin/calls/data", 'The symbol "data" does not refer to a function but data of type "number".'},
		{"/admin/calls/fails", "controller failed"},
		{"/admin/calls/missing", "module 'no_such_module_here' not found"},
	}
	for _, c in ipairs(cases) do
		it(c[1], function()
			local reply = get(c[1], cookie_env())
			local lines, body = h.split(reply)
			assert.are.equal("Status: 500 Internal Server Error", lines[1])
			assert.are.equal("Content-Type: text/plain", lines[2])
			assert.truthy(body:find(c[2], 1, true))
		end)
	end
end)

it("a user that cannot be switched to ends the request with 500", function()
	local reply = get("/admin/badident", cookie_env())
	assert.truthy(reply:find("^Status: 500 Internal Server Error\r\n"))
	assert.falsy(reply:find("uid=", 1, true))
end)

describe("404 replies", function()
	it("names the path that has no page", function()
		local reply = get("/admin/nothing/here", cookie_env())
		local lines, body = h.split(reply)
		assert.are.equal("Status: 404 Not Found", lines[1])
		assert.truthy(body:find("No page is registered at &#39;/admin&#39;.\n" ..
			"If this url belongs to an extension, make sure it is properly installed.\n" ..
			"If the extension was recently installed, try removing the /tmp/yuvo-indexcache file.", 1, true))
		assert.truthy(body:find("<h2 name=\"content\">404 Not Found</h2>", 1, true))
	end)

	it("escapes what the page echoes", function()
		local _, body = h.split(get("/admin/<script>", cookie_env()))
		assert.falsy(body:find("<script>", 1, true) and body:find("/admin/<script>", 1, true))
		assert.falsy(body:find("'/admin/<script>", 1, true))
	end)

	it("the root without children shows the placeholder", function()
		os.execute("rm -f " .. h.menudir .. "/*")
		local _, body = h.split(get("/", {}))
		assert.truthy(body:find("<p>Component not present.</p>", 1, true))
	end)

	it("without any reachable node", function()
		os.execute("rm -f " .. h.menudir .. "/*")
		local lines, body = h.split(get("/missing", {}))
		assert.are.equal("Status: 404 Not Found", lines[1])
		assert.truthy(body:find("No root node was registered, this usually happens if no module was installed.\n" ..
			"Install yuvo-mod-admin-full and retry. " ..
			"If the module is already installed, try removing the /tmp/yuvo-indexcache file.", 1, true))
	end)

	it("nodes with unmet dependencies do not dispatch", function()
		for _, p in ipairs({"/admin/fsdep", "/admin/dalkdep2", "/admin/services"}) do
			local lines = h.split(get(p, cookie_env()))
			assert.are.equal("Status: 404 Not Found", lines[1])
		end
		local lines = h.split(get("/admin/dalkdep", cookie_env()))
		assert.are.equal("Status: 200 OK", lines[1])
	end)
end)

describe("the front end", function()
	it("answers a missing main section with its own plain 500", function()
		h.reset()
		h.bus.config.yuvo.main = nil
		local reply = get("/", {})
		assert.are.equal("Status: 500 Internal Server Error\nContent-Type: text/plain\n\n" ..
			"/etc/config/yuvo seems to be corrupt, unable to find section 'main'\n", reply)
	end)

	it("reads the body in 2048-byte blocks up to CONTENT_LENGTH", function()
		local body = "token=" .. TOKEN .. "&pad=" .. ("x"):rep(5000)
		local reply = h.request(cookie_env({PATH_INFO = "/admin/dalk/revert", REQUEST_METHOD = "POST",
			CONTENT_LENGTH = tostring(#body)}), body .. "&extra=never-read")
		assert.truthy(reply:find("^Status: 200 OK"))
		assert.are.same({2048, 2048, #body - 4096}, h.reads)
	end)

	it("reads nothing without CONTENT_LENGTH", function()
		h.request({PATH_INFO = "/admin/translations", REQUEST_METHOD = "GET"}, nil)
		assert.are.same({}, h.reads)
	end)

	it("says no valid theme when neither the configured nor a listed theme has templates", function()
		h.bus.config.yuvo.main.mediaurlbase = "/yuvo-static/none"
		local reply = get("/admin/status/routes", cookie_env())
		assert.truthy(reply:find("^Status: 500 Internal Server Error\r\nContent%-Type: text/plain\r\n"))
		assert.truthy(reply:find("No valid theme found", 1, true))
		h.reset()
		h.session(SID, {token = TOKEN, username = "root"}, {["yuvo-test"] = {"read"}})
		h.bus.config.yuvo.main.mediaurlbase = "/yuvo-static/none"
		h.bus.config.yuvo.themes.Test = "/yuvo-static/testtheme"
		local lines = h.split(get("/admin/status/routes", cookie_env()))
		assert.are.equal("Status: 200 OK", lines[1])
	end)
end)

describe("language", function()
	local cases = {
		{"auto", "de-DE,de;q=0.9", {de = "Deutsch"}, "de"},
		{"auto", "pt-BR", {pt_br = "Português", pt = "P"}, "pt-br"},
		{"auto", "fr, en", {en = "English"}, "en"},
		{"auto", "xx", {}, "en"},
		{"de", "fr", {fr = "Français"}, "de"},
	}
	for _, c in ipairs(cases) do
		it(c[1] .. " with " .. c[2], function()
			h.bus.config.yuvo.main.lang = c[1]
			for k, v in pairs(c[3]) do
				h.bus.config.yuvo.languages[k] = v
			end
			local _, body = h.split(get("/admin/lang", {HTTP_ACCEPT_LANGUAGE = c[2]}))
			assert.are.equal(c[4], body)
		end)
	end
end)

describe("a failure after the page head", function()
	it("continues the page with the error500 view, escaped", function()
		h.put(h.viewdir .. "/late_failure.htm", '<%+header%><p>begun</p><% error("late <b>failure</b>", 0) %>')
		local reply, err = get("/admin/late", cookie_env())
		local lines, body = h.split(reply)
		assert.are.equal("Status: 200 OK", lines[1])
		assert.truthy(body:find("<p>begun</p>", 1, true))
		assert.truthy(body:find('<pre class="error500">', 1, true))
		assert.truthy(body:find("late &#60;b&#62;failure&#60;/b&#62;", 1, true))
		assert.are.equal(1, select(2, body:gsub('<body class="testtheme">', "")))
		assert.are.equal("", err)
	end)
end)

describe("build_url", function()
	it("keeps SCRIPT_NAME and skips unsafe segments", function()
		local http = require "yuvo.http"
		local dispatcher = require "yuvo.dispatcher"
		local co = coroutine.create(function()
			http.context.request = http.Request({SCRIPT_NAME = "/cgi-bin/yuvo"}, function() end, function() end)
			return dispatcher.build_url(), dispatcher.build_url("admin/x", "a b", "<x>", "a%20;b,c"),
				dispatcher.build_url("")
		end)
		local _, a, b, c = coroutine.resume(co)
		assert.are.equal("/cgi-bin/yuvo/", a)
		assert.are.equal("/cgi-bin/yuvo/admin/x/a%20;b,c", b)
		assert.are.equal("/cgi-bin/yuvo", c)
	end)
end)
