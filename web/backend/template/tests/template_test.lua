-- yuvo.template, yuvo.i18n and yuvo.xml: templates from a view directory
-- with includes, scopes and error texts; the request's language.
package.path = debug.getinfo(1, "S").source:match("^@(.*/)") .. "?.lua;" .. package.path
local template = require "yuvo.template"
local i18n = require "yuvo.i18n"
local xml = require "yuvo.xml"
local make_catalog = require "make_catalog"

local function tmpdir()
	local p = io.popen("mktemp -d /tmp/yuvo-view.XXXXXX")
	local d = p:read("*l")
	p:close()
	return d
end

local function put(path, text)
	local f = assert(io.open(path, "w"))
	f:write(text)
	f:close()
end

local dir = tmpdir()
template.viewdir = dir
os.execute("mkdir -p " .. dir .. "/sub")
put(dir .. "/page.htm", "<h1><%=title%></h1><% own = 'mine' %><%+sub/part%>|<%=own%>")
put(dir .. "/sub/part.htm", "[<%=own%>,<%=title%>,<%=shared%>]<% shared = 'set' %>")
put(dir .. "/broken.htm", "x\n<% if %>")
put(dir .. "/fails.htm", "a<% error('boom', 0) %>")
put(dir .. "/nilerr.htm", "<% error() %>")

local out
local function viewns()
	out = {}
	return {
		write = function(s)
			out[#out + 1] = s
		end,
		tostring = tostring,
		error = error,
	}
end

describe("templates", function()
	before_each(function()
		template.context.viewns = viewns()
	end)

	it("renders with includes sharing the including environment", function()
		template.render("page", {title = "T&C"})
		assert.are.equal("<h1>T&C</h1>[mine,T&C,]|mine", table.concat(out))
	end)

	it("looks names up in the view namespace before the scope", function()
		template.context.viewns.title = "from view"
		template.render_string("<%=title%>/<%=other%>", {title = "scope", other = "o"})
		assert.are.equal("from view/o", table.concat(out))
	end)

	it("keeps assignments private to one render", function()
		local scope = {}
		template.render_string("<% x = 1 %><%=x%>", scope)
		template.render_string("<%=x%>", scope)
		assert.is_nil(scope.x)
		assert.are.equal("1", table.concat(out))
	end)

	it("uses the caller's environment as default scope", function()
		local fn = function()
			template.render_string("<%=greeting%>")
		end
		setfenv(fn, {template = template, greeting = "hi"})
		fn()
		assert.are.equal("hi", table.concat(out))
	end)

	it("caches named templates and never text ones", function()
		local a = template.Template("page")
		local b = template.Template("page")
		assert.are.equal(a.template, b.template)
		assert.are.equal(template.cache.page, a.template)
		assert.are_not.equal(template.Template(nil, "x").template, template.Template(nil, "x").template)
	end)

	it("reports load errors", function()
		local ok, err = pcall(template.render, "broken", {})
		assert.is_false(ok)
		assert.are.equal("Failed to load template 'broken'.\nError while parsing template '" .. dir ..
			"/broken.htm':\nSyntax error in " .. dir .. "/broken.htm:2: unexpected symbol near '<eof>'", err)
		ok, err = pcall(template.render, "missing", {})
		assert.is_false(ok)
		assert.are.equal("Failed to load template 'missing'.\nError while parsing template '" .. dir ..
			"/missing.htm':\nNo such file or directory", err)
		ok, err = pcall(template.render_string, "<%= %>", {})
		assert.are.equal("Failed to load template '[string]'.\nError while parsing template '[string]':\n" ..
			"Syntax error in [string]:1: unexpected symbol near ')'", err)
	end)

	it("reports runtime errors", function()
		local ok, err = pcall(template.render, "fails", {})
		assert.is_false(ok)
		assert.are.equal("Failed to execute template 'fails'.\nA runtime error occurred: boom", err)
		ok, err = pcall(template.render, "nilerr", {})
		assert.are.equal("Failed to execute template 'nilerr'.\nA runtime error occurred: (nil)", err)
	end)
end)

describe("language selection", function()
	local cat = tmpdir()
	i18n.i18ndir = cat .. "/"
	make_catalog(cat .. "/base.zh.ymo", {{"Save", "保存"}})
	make_catalog(cat .. "/base.pt-br.ymo", {{"Save", "Salvar"}, {"%s of %d", "%s de %d"}})

	it("parses codes and falls back to the parent", function()
		assert.are.equal("zh", i18n.setlanguage("zh_CN"))
		assert.are.equal("zh-cn", i18n.context.lang)
		assert.are.equal("zh", i18n.context.parent)
		assert.are.equal("保存", i18n.translate("Save"))
		assert.are.same({["219966c7"] = "保存"}, i18n.dump())
		assert.is_nil(i18n.setlanguage("deu"))
		assert.is_nil(i18n.setlanguage("d1"))
		assert.are.equal("zh-cn", i18n.context.lang)
		assert.are.equal("pt-br", i18n.setlanguage("PT-BR"))
		assert.are.equal("Salvar de 3", i18n.translatef("%s of %d", i18n.translate("Save"), 3))
		assert.is_nil(i18n.setlanguage("sv"))
		assert.are.equal("sv", i18n.context.lang)
		assert.is_nil(i18n.context.parent)
		assert.are.equal("Untranslated", i18n.translate("Untranslated"))
	end)
end)

describe("xml escapers", function()
	it("escape text forms and pass nil", function()
		assert.is_nil(xml.pcdata(nil))
		assert.are.equal("1&#60;2", xml.pcdata("1<2"))
		assert.are.equal("12", xml.pcdata(12))
		assert.are.equal("a b", xml.striptags("a<br>b"))
		assert.are.equal("&#38;", ("&"):pcdata())
		assert.are.equal("x ", ("<i>x</i>"):striptags())
	end)
end)
