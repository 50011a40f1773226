-- Logins, sessions, the anti-forgery token and logout, with a stand-in
-- session store.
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

local function post(path, body, env)
	env = env or {}
	env.PATH_INFO = path
	env.REQUEST_METHOD = "POST"
	env.REMOTE_ADDR = env.REMOTE_ADDR or "192.0.2.7"
	return h.request(env, body)
end

before_each(function()
	h.reset()
	os.execute("rm -f " .. h.menudir .. "/*; cp " .. here .. "menu/base.json " .. h.menudir .. "/")
	h.session(SID, {token = TOKEN, username = "root"}, {["yuvo-test"] = {"read", "write"}})
	logged = {}
end)

describe("login", function()
	it("right password: cookie, redirect to the same page, token stored", function()
		local reply = post("/admin/status/routes", "yuvo_username=root&yuvo_password=secret")
		local lines, body = h.split(reply)
		assert.are.equal("Status: 302 Found", lines[1])
		local sid = lines[2]:match("^Set%-Cookie: sysauth=(%x+); path=/cgi%-bin/yuvo/; SameSite=Strict; HttpOnly$")
		assert.truthy(sid, lines[2])
		assert.are.equal("Location: /cgi-bin/yuvo/admin/status/routes", lines[3])
		assert.are.equal(3, #lines)
		assert.are.equal("", body)
		assert.truthy(h.bus.sessions[sid].values.token:match("^%x+$"))
		assert.are.equal(32, #h.bus.sessions[sid].values.token)
		assert.are.same({"yuvo: accepted login on /admin/status/routes for root from 192.0.2.7\n"}, logged)
		assert.are.equal(3600, h.bus.logins[1].timeout)
	end)

	it("over HTTPS the cookie is secure; the root path redirects to the script root", function()
		local lines = h.split(post("", "yuvo_username=root&yuvo_password=secret", {HTTPS = "on"}))
		assert.truthy(lines[2]:find("; SameSite=Strict; HttpOnly; secure$"))
		assert.are.equal("Location: /cgi-bin/yuvo/", lines[3])
	end)

	it("wrong password: 403, login page with the notice, failed line", function()
		local reply = post("/admin", "yuvo_username=ro%0Aot&yuvo_password=wrong")
		local lines, body = h.split(reply)
		assert.are.equal("Status: 403 Forbidden", lines[1])
		assert.are.equal("X-Yuvo-Login-Required: yes", lines[2])
		assert.truthy(body:find("Invalid username and/or password! Please try again.", 1, true))
		assert.truthy(body:find('name="yuvo_username" value="root"', 1, true))
		assert.falsy(body:find("Set-Cookie", 1, true))
		assert.falsy(body:find('"token"', 1, true))
		assert.falsy(body:find('"sessionid"', 1, true))
		assert.are.same({"yuvo: failed login on /admin for ro\\x0aot from 192.0.2.7\n"}, logged)
	end)

	it("the theme's own login template gets duser and fuser", function()
		local dir = h.viewdir .. "/themes/ownlogin"
		os.execute("mkdir -p " .. dir)
		h.put(dir .. "/header.htm", "<head>")
		h.put(dir .. "/footer.htm", "<foot>")
		h.put(dir .. "/sysauth.htm", "theme login <%=duser%>/<%=pcdata(fuser)%>")
		h.bus.config.yuvo.main.mediaurlbase = "/yuvo-static/ownlogin"
		local _, body = h.split(post("/admin", "yuvo_username=a%3Cb&yuvo_password=wrong"))
		assert.are.equal("theme login root/a&#60;b", body)
	end)

	it("HTTP_AUTH_USER and HTTP_AUTH_PASS take precedence over the form", function()
		local lines = h.split(post("/admin", "yuvo_username=root&yuvo_password=wrong",
			{HTTP_AUTH_USER = "root", HTTP_AUTH_PASS = "secret"}))
		assert.are.equal("Status: 302 Found", lines[1])
	end)

	it("a password in the query string is not taken", function()
		local lines = h.split(h.request({PATH_INFO = "/admin", REQUEST_METHOD = "GET",
			QUERY_STRING = "yuvo_username=root&yuvo_password=secret"}))
		assert.are.equal("Status: 403 Forbidden", lines[1])
		assert.are.equal(0, #h.bus.logins)
		lines = h.split(post("/admin", "yuvo_username=root", {QUERY_STRING = "yuvo_password=secret"}))
		assert.are.equal("Status: 403 Forbidden", lines[1])
		assert.are.equal(0, #h.bus.logins)
	end)

	it("a user name without a password attempts no login but shows the notice", function()
		local _, body = h.split(post("/admin", "yuvo_username=root"))
		assert.are.equal(0, #h.bus.logins)
		assert.truthy(body:find("Invalid username and/or password!", 1, true))
	end)

	it("without sessiontime no timeout is passed", function()
		h.bus.config.yuvo.sauth.sessiontime = nil
		post("/admin", "yuvo_username=root&yuvo_password=secret")
		assert.is_nil(h.bus.logins[1].timeout)
	end)

	it("a session without a token does not authenticate", function()
		h.session(("2"):rep(32), {username = "root"}, {})
		local lines = h.split(h.request({PATH_INFO = "/admin", REQUEST_METHOD = "GET",
			HTTP_COOKIE = "sysauth=" .. ("2"):rep(32)}))
		assert.are.equal("Status: 403 Forbidden", lines[1])
		assert.are.equal("X-Yuvo-Login-Required: yes", lines[2])
	end)

	it("the all-zero session never authenticates", function()
		h.session(("0"):rep(32), {token = TOKEN}, {})
		local lines = h.split(h.request({PATH_INFO = "/admin", REQUEST_METHOD = "GET",
			HTTP_COOKIE = "sysauth=" .. ("0"):rep(32)}))
		assert.are.equal("Status: 403 Forbidden", lines[1])
	end)
end)

describe("anti-forgery token", function()
	local cookie = "sysauth=" .. SID
	local cases = {
		{"right token", "token=" .. TOKEN, "200 OK"},
		{"missing token", "", "403 Forbidden"},
		{"empty token", "token=", "403 Forbidden"},
		{"wrong token", "token=" .. ("b"):rep(32), "403 Forbidden"},
		{"longer token", "token=" .. TOKEN .. "a", "403 Forbidden"},
	}
	for _, c in ipairs(cases) do
		it(c[1], function()
			local lines, body = h.split(post("/admin/dalk/revert", c[2], {HTTP_COOKIE = cookie}))
			assert.are.equal("Status: " .. c[3], lines[1])
			if c[3] ~= "200 OK" then
				assert.truthy(body:find("Form token mismatch", 1, true))
				assert.truthy(body:find("The submitted security token is invalid or already expired!", 1, true))
			end
		end)
	end

	it("a node without authentication passes without a token", function()
		local lines = h.split(post("/admin/dalk/confirm", ""))
		assert.are.equal("Status: 200 OK", lines[1])
		lines = h.split(post("/admin/dalk/confirm", "token=x"))
		assert.are.equal("Status: 403 Forbidden", lines[1])
	end)

	it("a post object asks only when its fields match", function()
		local lines = h.split(h.request({PATH_INFO = "/admin/calls/formpost", REQUEST_METHOD = "GET",
			HTTP_COOKIE = cookie}))
		assert.are.equal("Status: 200 OK", lines[1])
		lines = h.split(h.request({PATH_INFO = "/admin/calls/formpost", REQUEST_METHOD = "GET",
			HTTP_COOKIE = cookie, QUERY_STRING = "apply=1"}))
		assert.are.equal("Status: 405 Method Not Allowed", lines[1])
	end)

	it("compares in constant time over the stored length", function()
		assert.is_true(auth.same_token(TOKEN, TOKEN))
		assert.is_false(auth.same_token("", ""))
		assert.is_false(auth.same_token(nil, TOKEN))
		assert.is_false(auth.same_token(TOKEN:sub(1, 31), TOKEN))
	end)
end)

describe("logout", function()
	it("destroys the session, expires the cookie and redirects to the root", function()
		local reply = h.request({PATH_INFO = "/admin/logout", REQUEST_METHOD = "GET",
			HTTP_COOKIE = "sysauth=" .. SID})
		assert.are.equal("Status: 302 Found\r\n" ..
			"Set-Cookie: sysauth=; expires=Thu, 01 Jan 1970 01:00:00 GMT; path=/cgi-bin/yuvo/\r\n" ..
			"Location: /cgi-bin/yuvo/\r\n\r\n", reply)
		assert.is_nil(h.bus.sessions[SID])
	end)

	it("without a session shows the login page", function()
		local lines = h.split(h.request({PATH_INFO = "/admin/logout", REQUEST_METHOD = "GET"}))
		assert.are.equal("Status: 403 Forbidden", lines[1])
	end)
end)
