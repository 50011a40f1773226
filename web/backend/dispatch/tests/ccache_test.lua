-- The module cache: names, the owner and mode rule, and writing.
local here = debug.getinfo(1, "S").source:match("^@(.*/)")
local welmo = require "welmo"
local fs = welmo.fs
local ccache = require "yuvo.ccache"

local sh = dofile(here .. "sh.lua")

local tmp = sh("mktemp -d /tmp/yuvo-ccache.XXXXXX")
ccache.cachedir = tmp .. "/cache"
local src = tmp .. "/src"
os.execute("mkdir -p " .. src .. "/yz")
local function put(path, text)
	local f = assert(io.open(path, "w"))
	f:write(text)
	f:close()
end
put(src .. "/yz/probe.lua", "return 'from source'")
local uid = welmo.getuid()

describe("module cache", function()
	before_each(function()
		os.execute("rm -rf " .. ccache.cachedir)
	end)

	it("names the file by the module name's bytes in upper-case hex and writes it r--r--r--", function()
		local chunk = ccache.cache_load(src .. "/yz/probe.lua", "yz.probe", uid)
		assert.are.equal("from source", chunk())
		local st = fs.stat(ccache.cachedir .. "/797A2E70726F6265")
		assert.are.equal("r--r--r--", st.modestr)
		assert.are.equal("rwx------", fs.stat(ccache.cachedir).modestr)
	end)

	it("uses a cache file only with the owner's uid and mode r--r--r--", function()
		os.execute("mkdir -p " .. ccache.cachedir .. " && chmod 700 " .. ccache.cachedir)
		local path = ccache.cachedir .. "/797A2E70726F6265"
		put(path, string.dump(loadstring("return 'from cache'")))
		fs.chmod(path, "r--r--r--")
		assert.are.equal("from cache", ccache.cache_load(src .. "/yz/probe.lua", "yz.probe", uid)())
		fs.chmod(path, "rw-r--r--")
		assert.are.equal("from source", ccache.cache_load(src .. "/yz/probe.lua", "yz.probe", uid)())
	end)

	it("wraps the source loader", function()
		local saved_path, saved_loader = package.path, package.loaders[2]
		package.path = src .. "/?.lua"
		ccache.cache_ondemand()
		package.loaded["yz.probe"] = nil
		assert.are.equal("from source", require("yz.probe"))
		package.path, package.loaders[2] = saved_path, saved_loader
		assert.truthy(fs.stat(ccache.cachedir .. "/797A2E70726F6265"))
	end)

	it("answers a module on no path with the interpreter's own message, naming each file once", function()
		local saved_path, saved_loader = package.path, package.loaders[2]
		package.path = src .. "/?.lua;" .. src .. "/?/init.lua"
		local plain = saved_loader("yz.absent")
		ccache.cache_ondemand()
		local ours = package.loaders[2]("yz.absent")
		package.path, package.loaders[2] = saved_path, saved_loader
		assert.are.equal(plain, ours)
		assert.are.equal("\n\tno file '" .. src .. "/yz/absent.lua'\n\tno file '" .. src .. "/yz/absent/init.lua'", ours)
	end)
end)
