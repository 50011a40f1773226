-- yuvo.sys parts that need no device: identifiers, DUIDs, child processes,
-- the init-script helpers over a scratch directory, the zone table.
local sys = require("yuvo.sys")

local sh = dofile(debug.getinfo(1, "S").source:match("^@(.*)/") .. "/../helper.lua").sh

describe("yuvo.sys", function()
	it("draws identifiers and reads the host", function()
		local a, b = sys.uniqueid(16), sys.uniqueid(16)
		assert.matches("^[0-9a-f]+$", a)
		assert.are.equal(32, #a)
		assert.are_not.equal(a, b)
		assert.are.equal(2, #sys.uniqueid(1))
		assert.are.equal(sh("uname -n"), sys.hostname(""))
		assert.are.equal(sh("uname -n"), sys.hostname())
		assert.is_number(sys.uptime())
		assert.are.equal(3, sys.call("exit 3"))
		assert.are.same({uid = 0, gid = 0}, {uid = sys.process.info("uid"), gid = sys.process.info().gid})
	end)

	it("turns DUIDs into MAC addresses", function()
		local cases = {
			{"000100012a3b4c5d02000000beef", "02:00:00:00:BE:EF"},
			{"0003000102000000beef", "02:00:00:00:BE:EF"},
			{"02000000beef", "02:00:00:00:BE:EF"},
			{"000200012a3b4c5d02000000beef", nil},
			{"000100012a3b4c5d02000000be", nil},
			{"0003000202000000beef", nil},
			{"zz000000beef", nil},
			{"", nil},
		}
		for _, c in ipairs(cases) do
			assert.are.equal(c[2], sys.net.duid_to_mac(c[1]), c[1])
		end
		assert.is_nil(sys.net.duid_to_mac(nil))
	end)

	it("runs child processes with their output collected or streamed", function()
		assert.are.same({code = 0, stdout = "x\n"}, (function()
			local r = sys.process.exec({"/bin/echo", "x"}, true)
			return {code = r.code, stdout = r.stdout}
		end)())
		local r = sys.process.exec({"/bin/sh", "-c", "echo out; echo err >&2; exit 4"}, true, true)
		assert.are.same({4, "out\n", "err\n"}, {r.code, r.stdout, r.stderr})
		assert.is_number(r.pid)

		local chunks = {}
		r = sys.process.exec({"/bin/sh", "-c", "head -c 10000 /dev/zero"}, function(c) chunks[#chunks + 1] = c end)
		assert.are.equal(10000, #table.concat(chunks))
		assert.is_nil(r.stdout)
		assert.are.equal(0, r.code)

		r = sys.process.exec({"/nonexistent/program"}, true)
		assert.are.equal(255, r.code)

		-- no output pipes: standard input and output are /dev/null, the cwd is /
		r = sys.process.exec({"/bin/sh", "-c", "[ \"$(pwd)\" = / ] && ! read -r x"})
		assert.are.equal(0, r.code)
		assert.is_nil(r.stdout)

		r = sys.process.exec({"/bin/sh", "-c", "exit 0"}, nil, nil, true)
		assert.are.equal(-1, r.code)
		sh("sleep 0.1")
	end)

	it("lists processes", function()
		-- without the sanitizer runtimes, whose address space the monitor cannot print
		local pid = tonumber(sh("env -u LD_PRELOAD sleep 7.25 >/dev/null 2>&1 & echo $!"))
		local list = sys.process.list()
		os.execute("kill " .. pid)
		local p = list[pid]
		assert.is_table(p)
		assert.are.same({tostring(pid), "sleep 7.25"}, {p.PID, p.COMMAND})
		assert.matches("^[RSDZTW][<NW ][<N ]$", p.STAT)
		for id, e in pairs(list) do
			assert.are.equal(tostring(id), e.PID)
			assert.matches("^%d+%%$", e["%CPU"])
			assert.matches("^%d+%%$", e["%MEM"])
			assert.is_falsy(e.COMMAND:find("top -bn1", 1, true))
		end
	end)

	describe("init scripts", function()
		local dir, saved

		setup(function()
			dir = sh("mktemp -d /tmp/yuvo-init.XXXXXX")
			saved = sys.init.dir
			sys.init.dir = dir .. "/"
			-- a stand-in for the init framework: records the action
			local fh = io.open(dir .. "/svc", "w")
			fh:write("#!/bin/sh\nSTART=42\n[ \"$1\" = enabled ] && exit 0\n" ..
				"echo \"$1 ${HOME:-nohome}\" >> " .. dir .. "/log\n[ \"$1\" = start ]\n")
			fh:close()
			fh = io.open(dir .. "/nostart", "w")
			fh:write("#!/bin/sh\nnothing() { :; }\n")
			fh:close()
			os.execute("chmod +x " .. dir .. "/svc " .. dir .. "/nostart; mkdir " .. dir .. "/subdir")
		end)

		teardown(function()
			sys.init.dir = saved
			os.execute("rm -rf " .. dir)
		end)

		it("runs actions of existing scripts with an empty environment", function()
			assert.is_true(sys.init.start("svc"))
			assert.is_false(sys.init.stop("svc"))
			assert.is_true(sys.init.enabled("svc"))
			assert.are.equal("start nohome\nstop nohome", sh("cat " .. dir .. "/log"))
			assert.are.equal(42, sys.init.index("svc"))
			assert.are.equal(42, sys.init.index("/some/where/svc"))
			assert.are.equal(255, sys.init.index("nostart"))
			local names = sys.init.names()
			table.sort(names)
			assert.are.same({"log", "nostart", "subdir", "svc"}, names)
		end)

		it("refuses names that are no script of the directory", function()
			local bad = {
				"missing", "subdir", "", ".", "..", "svc; touch " .. dir .. "/pwned",
				"$(touch " .. dir .. "/pwned)", "`touch " .. dir .. "/pwned`", "svc'", 5, nil,
			}
			for i = 1, #bad + 1 do
				local name = bad[i]
				assert.is_false(sys.init.start(name))
				assert.is_false(sys.init.enable(name))
				assert.is_nil(sys.init.index(name))
			end
			assert.is_nil(io.open(dir .. "/pwned"))
		end)
	end)

	it("holds the zone table and the abbreviation offsets", function()
		local zi = require("yuvo.sys.zoneinfo")
		local tz = zi.TZ
		assert.are.equal(451, #tz)
		assert.are.same({"Africa/Abidjan", "GMT0"}, tz[1])
		assert.are.same({"Pacific/Wallis", "<+12>-12"}, tz[451])
		local areas, byname = {}, {}
		for i, z in ipairs(tz) do
			if i > 1 then
				assert.is_true(tz[i - 1][1] < z[1])
			end
			assert.is_nil(z[1]:find("_"))
			local area = z[1]:match("^[^/]+")
			areas[area] = (areas[area] or 0) + 1
			byname[z[1]] = z[2]
		end
		assert.are.same({America = 147, Asia = 83, Europe = 60, Africa = 52, Pacific = 38, Etc = 27, Antarctica = 11,
			Australia = 11, Indian = 11, Atlantic = 10, Arctic = 1}, areas)
		assert.are.equal("EST5EDT,M3.2.0,M11.1.0", byname["America/New York"])
		assert.are.equal("GMT0", byname["Etc/GMT"])
		assert.are.equal("<-01>1", byname["Etc/GMT+1"])
		assert.are.equal("<+14>-14", byname["Etc/GMT-14"])
		assert.are.equal(tz, zi.TZ)

		local n = 0
		for k, v in pairs(zi.OFFSET) do
			n = n + 1
			assert.are.equal(k:lower(), k)
			assert.is_number(v)
		end
		assert.are.equal(40, n)
		assert.are.same({3600, -18000, -12600, 0}, {zi.OFFSET.cet, zi.OFFSET.est, zi.OFFSET.nst, zi.OFFSET.gmt})
		assert.is_nil(zi.other)
	end)
end)
