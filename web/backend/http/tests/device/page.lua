-- A CGI page over yuvo.http and the templates, run by sorvex in the device:
-- the reply messages are printed as the CGI front end prints them.
local welmo = require "welmo"
local http = require "yuvo.http"
local template = require "yuvo.template"
local i18n = require "yuvo.i18n"

local env = welmo.getenv()
local left = tonumber(env.CONTENT_LENGTH) or 0
local function input()
	if left <= 0 then
		return nil
	end
	local chunk = io.stdin:read(math.min(left, 2048))
	if not chunk then
		return nil
	end
	left = left - #chunk
	return chunk
end

local function page()
	local query = http.urldecode_params(env.QUERY_STRING or "")
	if query.view == "upload" then
		local up = http.formvalue("up")
		local data = up.fd:read(8192)
		local size = #data
		while true do
			local more = up.fd:read(8192)
			if not more or #more == 0 then
				break
			end
			size = size + #more
		end
		http.prepare_content("text/plain")
		http.write(("note=%s\nfile=%s\nsize=%d\ntype=%s\nhead=%s\n"):format(http.formvalue("note"), up.file, size,
			up.headers["content-type"], data:sub(1, 8)))
	else
		i18n.i18ndir = env.YUVO_TEST_I18N
		http.header("X-Lang", tostring(i18n.setlanguage(query.lang or "en")))
		template.context.viewns = {write = http.write, tostring = tostring}
		template.render_string("<p><%:Save|button%> <%:Save%> &amp; <%=name%></p>\n", {name = "x<y"})
	end
	http.close()
end

local co = coroutine.create(function()
	http.context.request = http.Request(env, input, function() end)
	page()
end)
local head = {}
while coroutine.status(co) ~= "dead" do
	local ok, code, a, b = coroutine.resume(co)
	if not ok then
		io.write("Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\n", tostring(code), "\n")
		break
	end
	if code == 1 then
		io.write("Status: ", a, " ", b, "\r\n")
	elseif code == 2 then
		head[#head + 1] = a .. ": " .. b .. "\r\n"
	elseif code == 3 then
		io.write(table.concat(head), "\r\n")
	elseif code == 4 then
		io.write(a or "")
	elseif code == 5 then
		io.stdout:flush()
	end
end
