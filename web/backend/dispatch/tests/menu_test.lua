-- The menu tree: merging, wildcards, order, dependencies, ACL and the
-- cache file with its name, owner and mode rules.
local here = debug.getinfo(1, "S").source:match("^@(.*/)")
package.path = here .. "lua/?.lua;" .. package.path
local h = dofile(here .. "cgi_helper.lua")
local menu = require "yuvo.dispatcher.menu"
local welmo = require "welmo"
local fs = welmo.fs

local prefix = h.tmp .. "/cache/yuvo-indexcache"
os.execute("mkdir -p " .. h.tmp .. "/cache && chmod 700 " .. h.tmp .. "/cache")

local function files(t)
	os.execute("rm -f " .. h.menudir .. "/*")
	for name, text in pairs(t) do
		h.put(h.menudir .. "/" .. name, text)
	end
end

local function caches()
	local list = {}
	for p in fs.glob(prefix .. ".*.json") do
		list[#list + 1] = p
	end
	return list
end

before_each(function()
	h.reset()
	os.execute("rm -f " .. prefix .. ".*")
end)

describe("building", function()
	it("merges files, takes typed keys only, and marks wildcards", function()
		files({
			["a.json"] = [[{"admin": {"title": "A", "order": "x", "cors": true, "bogus": 1},
				"admin/translations/*": {"action": {"type": "call", "module": "m", "function": "f"}},
				"admin/vesk/*": {"action": {"type": "call", "module": "m", "function": "g"}},
				"": {"title": "no segments"}}]],
			["b.json"] = [[{"admin": {"title": "B", "action": {"type": "firstchild"}}}]],
			["c.json"] = "[1, 2]",
			["d.json"] = [[not json]],
		})
		local tree = menu.createtree_json(nil)
		local admin = tree.children.admin
		assert.are.equal("B", admin.title)
		assert.is_true(admin.cors)
		assert.is_nil(admin.order)
		assert.is_nil(admin.bogus)
		assert.is_true(admin.children.translations.wildcard)
		assert.are.equal("call", admin.children.translations.action.type)
		assert.is_true(admin.children.vesk.wildcard)
		assert.is_nil(tree.title)
	end)

	it("sorts children by order, then by name", function()
		local node = {children = {vesk = {}, dalk = {}, translations = {}, menu = {}, status = {order = 10},
			logout = {order = 999}}}
		local names = {}
		for _, c in ipairs(menu.sorted_children(node)) do
			names[#names + 1] = c.name
		end
		assert.are.same({"status", "logout", "dalk", "menu", "translations", "vesk"}, names)
	end)

	it("an empty firstchild node is not satisfied after merging", function()
		files({["a.json"] = [[{"admin": {"action": {"type": "firstchild"}},
			"admin/services": {"action": {"type": "firstchild"}}}]]})
		local tree = menu.menu_json(menu.createtree_json(nil))
		assert.is_false(tree.children.admin.children.services.satisfied)
		assert.is_true(tree.children.admin.satisfied)
	end)
end)

describe("dependencies", function()
	local dir = h.tmp .. "/deps"
	os.execute("mkdir -p " .. dir .. "/full " .. dir .. "/empty && touch " .. dir .. "/full/x " .. dir ..
		"/plain && cp /bin/sh " .. dir .. "/exe && chmod 755 " .. dir .. "/exe")
	local cases = {
		{{fs = {[dir .. "/plain"] = "file"}}, true},
		{{fs = {[dir .. "/full"] = "file"}}, false},
		{{fs = {[dir .. "/full"] = "directory"}}, true},
		{{fs = {[dir .. "/empty"] = "directory"}}, false},
		{{fs = {[dir .. "/exe"] = "executable"}}, true},
		{{fs = {[dir .. "/plain"] = "executable"}}, false},
		{{fs = {[dir .. "/missing"] = "other"}}, true},
		{{fs = {{[dir .. "/missing"] = "file"}, {[dir .. "/plain"] = "file"}}}, true},
		{{dalk = {yuvo = true}}, true},
		{{dalk = {nothere = true}}, false},
		{{dalk = {yuvo = {main = "core"}}}, true},
		{{dalk = {yuvo = {main = "internal"}}}, false},
		{{dalk = {yuvo = {["@internal"] = {sessiontime = "3600"}}}}, true},
		{{dalk = {yuvo = {["@internal"] = {sessiontime = true}}}}, true},
		{{dalk = {yuvo = {["@internal"] = {nope = true}}}}, false},
		{{dalk = {yuvo = {main = {list = "b"}}}}, true},
		{{dalk = {yuvo = {main = {list = true}}}}, false},
		{{dalk = {{nothere = true}, {yuvo = true}}}, true},
		{{acl = {"any"}}, true},
	}
	for i, c in ipairs(cases) do
		it("case " .. i, function()
			h.bus.config.yuvo.main.list = {"a", "b"}
			assert.are.equal(c[2], menu.check_depends({depends = c[1]}))
		end)
	end

	it("ACL groups: missing makes a node unsatisfied, read-only gives readonly", function()
		local tree = {children = {a = {depends = {acl = {"g1"}}}, b = {depends = {acl = {"g1", "g2"}}},
			c = {depends = {acl = {"g3"}}}, d = {depends = {acl = {}}}}}
		local out = menu.menu_json(tree, nil, {["access-group"] = {g1 = {"read"}, g2 = {"read", "write"}}})
		assert.is_true(out.children.a.readonly)
		assert.is_nil(out.children.b.readonly)
		assert.is_false(out.children.c.satisfied)
		assert.is_nil(out.children.d.readonly)
		assert.is_nil(out.children.d.satisfied)
	end)

	it("the file tree serves several merges unchanged", function()
		local function tree()
			return {children = {a = {depends = {acl = {"g1"}}, action = {type = "firstchild"}},
				b = {depends = {acl = {"g3"}}, children = {c = {action = {type = "view", path = "x"}}}}}}
		end
		local reg = {children = {a = {children = {r = {action = {type = "call"}}}}}}
		local filetree = tree()
		local acl = {["access-group"] = {g1 = {"read"}}}
		local first = menu.menu_json(filetree, reg, acl)
		assert.are.same(tree(), filetree)
		assert.is_true(first.children.a.readonly)
		assert.is_false(first.children.b.satisfied)
		first.children.b.children.c.readonly = true
		local second = menu.menu_json(filetree, nil, {["access-group"] = {g1 = {"read", "write"}, g3 = {"read"}}})
		assert.are.same(tree(), filetree)
		assert.is_nil(second.children.a.readonly)
		assert.is_false(second.children.a.satisfied)
		assert.is_nil(second.children.b.satisfied)
		assert.is_nil(second.children.b.children.c.readonly)
	end)
end)

describe("cache file", function()
	it("is named by the crypt of inode, time and size, and written rw-------", function()
		files({["a.json"] = [[{"admin": {"title": "A"}}]]})
		local list = menu.list_files()
		local st = fs.stat(list[1])
		local hash = welmo.crypt(("%x|%x|%x"):format(st.ino, st.mtime, st.size), "$1$")
		local name = prefix .. "." .. hash:sub(5):gsub("/", ".") .. ".json"
		assert.are.equal(name, menu.cache_name(prefix, list))
		assert.are.equal(22, #name - #prefix - 6)
		menu.createtree_json(prefix)
		local cst = fs.stat(name)
		assert.are.equal("rw-------", cst.modestr)
		assert.are.same({name}, caches())
		-- The cache is what is read while it is usable.
		h.put(name, [[{"children": {"cached": {"title": "C"}}}]])
		assert.are.equal("C", menu.createtree_json(prefix).children.cached.title)
	end)

	it("a changed menu file gives a new name and removes the old one", function()
		files({["a.json"] = [[{"admin": {"title": "A"}}]]})
		menu.createtree_json(prefix)
		local old = caches()[1]
		fs.utimes(h.menudir .. "/a.json", 1000, 1000)
		menu.createtree_json(prefix)
		local now = caches()
		assert.are.equal(1, #now)
		assert.are_not.equal(old, now[1])
	end)

	it("a cache file with mode rw-r--r-- is removed and rebuilt", function()
		files({["a.json"] = [[{"admin": {"title": "A"}}]]})
		local name = menu.cache_name(prefix, menu.list_files())
		h.put(name, [[{"children": {"forged": {}}}]])
		fs.chmod(name, "rw-r--r--")
		local tree = menu.createtree_json(prefix)
		assert.is_nil(tree.children.forged)
		assert.are.equal("A", tree.children.admin.title)
		assert.are.equal("rw-------", fs.stat(name).modestr)
	end)

	it("a link in place of the cache file is not followed", function()
		files({["a.json"] = [[{"admin": {"title": "A"}}]]})
		local name = menu.cache_name(prefix, menu.list_files())
		local target = h.tmp .. "/elsewhere"
		h.put(target, [[{"children": {"forged": {}}}]])
		fs.chmod(target, "rw-------")
		fs.symlink(target, name)
		local tree = menu.createtree_json(prefix)
		assert.is_nil(tree.children.forged)
		assert.are.equal([[{"children": {"forged": {}}}]], io.open(target):read("*a"))
	end)

	it("no cache in a directory that others may write", function()
		local open = h.tmp .. "/open"
		os.execute("mkdir -p " .. open .. " && chmod 777 " .. open)
		files({["a.json"] = [[{"admin": {"title": "A"}}]]})
		menu.createtree_json(open .. "/yuvo-indexcache")
		local _, count = fs.glob(open .. "/yuvo-indexcache.*")
		assert.are.equal(0, count)
	end)
end)
