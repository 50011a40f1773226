-- yuvo.template.parser: compiled templates, exact compile errors, the key
-- hash, catalogues with plural rules, and the escapers.
package.path = debug.getinfo(1, "S").source:match("^@(.*/)") .. "?.lua;" .. package.path
local parser = require "yuvo.template.parser"
local make_catalog = require "make_catalog"

local function tmpdir()
	local p = io.popen("mktemp -d /tmp/yuvo-tpl.XXXXXX")
	local d = p:read("*l")
	p:close()
	return d
end

local function render(src, env)
	local fn, line, err = parser.parse_string(src)
	assert(fn, err)
	local out = {}
	env = env or {}
	env.write = function(s)
		out[#out + 1] = s
	end
	env.include = function(name)
		out[#out + 1] = "[" .. name .. "]"
	end
	env.tostring = tostring
	setfenv(fn, env)
	fn()
	return table.concat(out)
end

describe("compiled templates", function()
	local cases = {
		{"plain text", "plain text"},
		{"a <%- x = 1 -%> b", "ab"},
		{"a \n\t<%- x = 1 %>\n b", "a\n b"},
		{"a <% x = 1 -%> \r\n b", "a b"},
		{"<%= v %>|<%= f %>|<%= z %>|<%= 1 + 1 %>", "||0|2", {f = false, z = 0}},
		{"<%=s%>", "q\"\\\n\r", {s = "q\"\\\n\r"}},
		{"q\"\\\r\n\0end", "q\"\\\r\n\0end"},
		{"<%: Save|button %>", "Save|button"},
		{"<%: a & 'b' <c> \"d\" %>", "a &#38; &#39;b&#39; &#60;c&#62; &#34;d&#34;"},
		{"<%_ a & <b> %>", "a & <b>"},
		{"<%+header%>", "[header]"},
		{"<%+ sp %>", "[ sp ]"},
		{"x<%# a comment %>y", "xy"},
		{"<%- \t= 5 %>", "5"},
		{"<% for i = 1, 3 do %><%= i %>,<% end %>", "1,2,3,"},
		{"<%\nlocal a = 1\nlocal b = 2\n%><%= a + b %>", "3"},
		{"", ""},
	}
	for _, c in ipairs(cases) do
		it(("renders %q"):format(c[1]), function()
			assert.are.equal(c[2], render(c[1], c[3]))
		end)
	end
end)

describe("compile errors", function()
	local cases = {
		{"l1\nl2\n<% x = = 1 %>", 3, "unexpected symbol near '='"},
		{"l1\n<%\n\nfoo bar\n%>", 4, "'=' expected near 'bar'"},
		{"<% if x then %>\n\ntext\n", 4, "'end' expected (to close 'if' at line 1) near '<eof>'"},
		{"abc\n<%= %>", 2, "unexpected symbol near ')'"},
		{"abc <% if x", 1, "'%>' expected before end of file"},
		{"a\nb\nc <%= x\n", 4, "'%>' expected before end of file"},
	}
	for _, c in ipairs(cases) do
		it(("reports %q"):format(c[1]), function()
			local fn, line, err = parser.parse_string(c[1])
			assert.is_nil(fn)
			assert.are.equal(c[2], line)
			assert.are.equal(("Syntax error in [string]:%d: %s"):format(c[2], c[3]), err)
		end)
	end

	it("names the file and gives the system's error for a missing one", function()
		local dir = tmpdir()
		local f = assert(io.open(dir .. "/bad.htm", "w"))
		f:write("x\n<% local = %>")
		f:close()
		local fn, line, err = parser.parse(dir .. "/bad.htm")
		assert.is_nil(fn)
		assert.are.equal(2, line)
		assert.are.equal("Syntax error in " .. dir .. "/bad.htm:2: '<name>' expected near '='", err)
		local none, code, text = parser.parse(dir .. "/none.htm")
		assert.is_nil(none)
		assert.are.equal(2, code)
		assert.are.equal("No such file or directory", text)
		os.execute("rm -rf " .. dir)
	end)
end)

describe("key hash", function()
	-- Vectors computed by an implementation written apart from this one.
	local vectors = {
		{"abc", 3535673738},
		{"\200\201\202", 3733012921},
		{"Save", 563701447},
		{"button\1Save", 4061228025},
		{"a", 291415938},
		{"\255", 0},
		{"ab\233", 3034567861},
		{"Hello world", 2718641763},
		{"\195\169t\195\169", 454954888},
		{"%d file\0020", 1958568302},
		{"%d file\0021", 1959463222},
		{"%d file\0022", 832696055},
		{string.rep("x", 4095) .. "\254", 366710932},
		{"", 0},
	}
	for _, v in ipairs(vectors) do
		it(("hashes %q"):format(v[1]:sub(1, 16)), function()
			assert.are.equal(v[2], parser.hash(v[1]))
		end)
	end
end)

describe("catalogues", function()
	local dir = tmpdir()
	local long = string.rep("y", 4097)
	make_catalog(dir .. "/base.de.ymo", {
		{0, "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=(n != 1);"},
		{"Save", "Speichern"},
		{"button\1Save", "Sichern"},
		{"Hello world", "Hallo Welt"},
		{"%d file\0020", "%d Datei"},
		{"%d file\0021", "%d Dateien"},
		{"\195\169t\195\169", "Sommer"},
		{long, "never"},
	})
	make_catalog(dir .. "/extra.de.ymo", {{"Cancel", "Abbrechen"}})
	make_catalog(dir .. "/base.pl.ymo", {
		{0, "plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);"},
		{"%d file\0020", "%d plik"},
		{"%d file\0021", "%d pliki"},
		{"%d file\0022", "%d plików"},
	})
	make_catalog(dir .. "/base.fr.ymo", {
		{0, "plural=(n > 1)"},
		{"%d file\0020", "%d fichier"},
		{"%d file\0021", "%d fichiers"},
	})
	make_catalog(dir .. "/base.ja.ymo", {{0, "plural=0;"}, {"%d file\0020", "%d ファイル"}})
	make_catalog(dir .. "/base.xx.ymo", {
		{0, "plural=n / (n - 2);"},
		{"%d file\0020", "zero-form"},
		{"%d file\0021", "one-form"},
	})
	-- Index offsets and text ranges that point past the end of the file.
	local f = assert(io.open(dir .. "/bad.yy.ymo", "wb"))
	f:write("\0\0\1\0")
	f:close()
	make_catalog(dir .. "/base.zz.ymo", {{"Save", "ok"}})
	f = assert(io.open(dir .. "/base.zz.ymo", "r+b"))
	f:seek("set", 2 + 8)
	f:write("\255\255\255\0")
	f:close()

	it("answers nil and a message before any is loaded", function()
		assert.are.same({nil, "no catalog loaded"}, {parser.translate("Save")})
		assert.are.same({nil, "no catalog loaded"}, {parser.ntranslate(2, "a", "b")})
	end)

	it("translates with contexts, canonical keys and every archive", function()
		assert.is_false(parser.load_catalog("it", dir))
		assert.is_true(parser.load_catalog("de", dir))
		assert.are.equal("Speichern", parser.translate("Save"))
		assert.are.equal("Speichern", parser.translate("  Save \n"))
		assert.are.equal("Sichern", parser.translate("Save", "button"))
		assert.are.equal("Hallo Welt", parser.translate("Hello \t\n  world"))
		assert.are.equal("Sommer", parser.translate("\195\169t\195\169"))
		assert.are.equal("Abbrechen", parser.translate("Cancel"))
		assert.is_nil(parser.translate("Missing"))
		assert.is_nil(parser.translate(long))
	end)

	it("fixes translations in templates when they are compiled", function()
		assert.is_true(parser.change_catalog("de"))
		assert.are.equal("Speichern Sichern Hallo Welt", render("<%:Save%> <%: Save|button %> <%_Hello world%>"))
		local fn = assert(parser.parse_string("<%:Save%>"))
		parser.close_catalog("de")
		assert.are.same({nil, "no catalog loaded"}, {parser.translate("Save")})
		local out = {}
		setfenv(fn, {write = function(s) out[#out + 1] = s end})
		fn()
		assert.are.equal("Speichern", table.concat(out))
		assert.are.equal("Save", render("<%:Save%>"))
	end)

	it("selects plural forms by each language's rule", function()
		local cases = {
			{"de", 1, "%d Datei"}, {"de", 0, "%d Dateien"}, {"de", 5, "%d Dateien"},
			{"fr", 0, "%d fichier"}, {"fr", 1, "%d fichier"}, {"fr", 2, "%d fichiers"},
			{"pl", 1, "%d plik"}, {"pl", 3, "%d pliki"}, {"pl", 22, "%d pliki"},
			{"pl", 5, "%d plików"}, {"pl", 12, "%d plików"}, {"pl", 112, "%d plików"},
			{"ja", 1, "%d ファイル"}, {"ja", 7, "%d ファイル"},
			-- n / (n - 2): 3 gives 3, no such form, so the plural
			-- falls back; 2 divides by zero and takes the usual rule.
			{"xx", 2, "one-form"}, {"xx", 1, "zero-form"}, {"xx", 3, "%d files"},
		}
		for _, c in ipairs(cases) do
			assert.is_true(parser.load_catalog(c[1], dir))
			assert.are.equal(c[3], parser.ntranslate(c[2], "%d file", "%d files"), c[1] .. " " .. c[2])
		end
	end)

	it("gives every entry of the active catalogue", function()
		assert.is_true(parser.load_catalog("fr", dir))
		local seen = {}
		parser.get_translations(function(k, v)
			seen[k] = v
		end)
		assert.are.same({
			["00000000"] = "plural=(n > 1)",
			[("%08x"):format(parser.hash("%d file\0020"))] = "%d fichier",
			[("%08x"):format(parser.hash("%d file\0021"))] = "%d fichiers",
		}, seen)
	end)

	it("stops when the callback closes the catalogue", function()
		assert.is_true(parser.load_catalog("ja", dir))
		local n = 0
		parser.get_translations(function()
			n = n + 1
			parser.close_catalog("ja")
		end)
		assert.are.equal(1, n)
		assert.are.same({nil, "no catalog loaded"}, {parser.translate("x")})
	end)

	it("stays within the file for broken archives", function()
		assert.is_false(parser.load_catalog("yy", dir))
		assert.is_true(parser.load_catalog("zz", dir))
		assert.is_nil(parser.translate("Save"))
	end)

	it("keeps untranslated texts when the catalogue is switched off", function()
		assert.is_false(parser.change_catalog("it"))
		parser.close_catalog("de")
		assert.is_false(parser.change_catalog("de"))
		assert.is_true(parser.change_catalog("fr"))
	end)
end)

describe("escapers", function()
	local cases = {
		{"pcdata", "a\"&'<>b", "a&#34;&#38;&#39;&#60;&#62;b"},
		{"pcdata", "\1x\t\n\r\127\31y", "x\t\n\ry"},
		{"pcdata", "é€😀", "é€😀"},
		{"pcdata", "\192\128|\237\160\128|\239\191\190|\239\191\191|\248\136\128\128\128|\255", "?|?|?|?|?|?"},
		{"pcdata", "\226\130x", "?x"},
		{"pcdata", "\128a", "?a"},
		{"pcdata", "\244\144\128\128", "?"},
		{"utf8", "a\0b\255c\1", "a?b?c\1"},
		{"utf8", "<é>\226\130", "<é>?"},
		{"striptags", "  Hello  <b>wor</b>ld", "Hello wor ld"},
		{"striptags", "a <br/> b", "a b"},
		{"striptags", "in<i>si</i>de", "in si de"},
		{"striptags", "x < y & 'z'", "x y &#38; &#39;z&#39;"},
		{"striptags", "a<b", "ab"},
		{"striptags", "\n\t<p>\n text \n</p>\n", "text "},
	}
	for _, c in ipairs(cases) do
		it(("%s of %q"):format(c[1], c[2]), function()
			assert.are.equal(c[3], parser[c[1]](c[2]))
		end)
	end
end)
