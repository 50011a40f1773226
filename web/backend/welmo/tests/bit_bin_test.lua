package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local helper = require "helper"
local welmo = require "welmo"
local bit, bin = welmo.bit, welmo.bin
local EINVAL = welmo.const.EINVAL

-- The reference CRC-32 of a string: gzip stores it little-endian in the
-- trailer, as a signed 32-bit number here.
local function gzip_crc32(path)
	local trailer = helper.sh("gzip -c < '" .. path .. "' | tail -c 8 | head -c 4")
	local b1, b2, b3, b4 = trailer:byte(1, 4)
	local v = b1 + b2 * 256 + b3 * 65536 + b4 * 16777216
	return v >= 2 ^ 31 and v - 2 ^ 32 or v
end

describe("welmo.bit", function()
	it("has 52 bits", function()
		assert.equal(52, bit.bits)
		assert.equal(2 ^ 52 - 1, bit.max)
	end)

	it("combines every further argument", function()
		local cases = {
			{ "bor", { 1, 2, 4 }, 7 }, { "set", { 8, 1 }, 9 },
			{ "band", { 0xff, 0x0f, 0x3 }, 0x3 }, { "bxor", { 0xff, 0x0f, 0x1 }, 0xf1 },
			{ "unset", { 0xff, 0x0f, 0x10 }, 0xe0 }, { "div", { 100, 2, 5 }, 10 },
			{ "div", { 7, 2 }, 3 }, { "rshift", { 0x100, 4 }, 0x10 },
			{ "lshift", { 1, 51 }, 2 ^ 51 }, { "lshift", { 0, 60 }, 0 },
			{ "arshift", { -8, 1 }, -4 }, { "arshift", { 16, 2 }, 4 },
			{ "bnot", { 0 }, 2 ^ 52 - 1 }, { "bnot", { 2 ^ 52 - 1 }, 0 },
			{ "cast", { 2 ^ 52 + 5 }, 5 }, { "tobit", { -1 }, 2 ^ 52 - 1 },
			{ "band", { 2 ^ 52 - 1, 2 ^ 51 }, 2 ^ 51 },
		}
		for _, c in ipairs(cases) do
			assert.equal(c[3], bit[c[1]](unpack(c[2])), c[1] .. "(" .. table.concat(c[2], ", ") .. ")")
		end
		assert.is_true(bit.check(0xf3, 0x33))
		assert.is_false(bit.check(0xf3, 0x0c))
	end)

	it("raises on a shift above max and on division by zero", function()
		assert.has_error(function() bit.lshift(1, 52) end, "arithmetic overflow")
		assert.has_error(function() bit.lshift(3, 51) end, "arithmetic overflow")
		assert.has_error(function() bit.lshift(1, 200) end, "arithmetic overflow")
		assert.has_error(function() bit.div(1, 0) end)
	end)

	it("swaps the bytes of a 32-bit word and yields 32 bits", function()
		assert.equal(0x78563412, bit.bswap(0x12345678))
		assert.equal(0x000000ff, bit.bswap(0xff000000))
		assert.equal(0xff000000, bit.bswap(0xff))
		-- bits above the word do not leak into the result
		assert.equal(0x78563412, bit.bswap(0xab12345678))
		assert.equal(0x12345678, bit.bswap(bit.bswap(0x12345678)))
	end)

	it("does not trip over numbers outside the integer range", function()
		for _, n in ipairs({ 0 / 0, 1 / 0, -1 / 0, 2 ^ 70, -2 ^ 70 }) do
			assert.is_number(bit.band(n, bit.max))
			assert.is_number(bit.bswap(n))
		end
	end)
end)

describe("welmo.bin", function()
	local dir
	setup(function() dir = helper.tmpdir() end)
	teardown(function() helper.rmrf(dir) end)

	it("returns the empty string unchanged", function()
		for _, fn in ipairs({ "hexlify", "unhexlify", "b64encode", "b64decode" }) do
			assert.equal("", bin[fn](""), fn)
		end
	end)

	it("encodes as the system's tools do", function()
		local bytes = {}
		for i = 0, 255 do bytes[#bytes + 1] = string.char(i) end
		local samples = { "f", "fo", "foo", "foob", "fooba", "foobar", "\0\r\n\255", table.concat(bytes) }
		for i, s in ipairs(samples) do
			local path = dir .. "/sample" .. i
			helper.write(path, s)
			local hex = helper.line("xxd -p -c 1000 '" .. path .. "'")
			local b64 = helper.line("base64 -w 0 '" .. path .. "'")
			assert.equal(hex, bin.hexlify(s))
			assert.equal(s, bin.unhexlify(hex))
			assert.equal(s, bin.unhexlify(hex:upper()))
			assert.equal(b64, bin.b64encode(s))
			assert.equal(s, bin.b64decode(b64))
		end
	end)

	it("fails with EINVAL on malformed input", function()
		local bad = {
			{ "unhexlify", "abc" }, { "unhexlify", "zz" }, { "unhexlify", "0g" },
			{ "b64decode", "abc" }, { "b64decode", "ab!d" }, { "b64decode", "a===" },
			{ "b64decode", "ab=c" }, { "b64decode", "====" },
		}
		for _, c in ipairs(bad) do
			local r, code, msg = bin[c[1]](c[2])
			assert.is_nil(r, c[1] .. " " .. c[2])
			assert.equal(EINVAL, code)
			assert.equal(welmo.strerror(EINVAL), msg)
		end
	end)

	it("survives random input and round-trips random bytes", function()
		math.randomseed(7)
		local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=-_ \0\255"
		for _ = 1, 3000 do
			local bytes, text = {}, {}
			for i = 1, math.random(0, 41) do
				bytes[i] = string.char(math.random(0, 255))
				local k = math.random(1, #alphabet)
				text[i] = alphabet:sub(k, k)
			end
			local raw, junk = table.concat(bytes), table.concat(text)
			assert.equal(raw, bin.b64decode(bin.b64encode(raw)))
			assert.equal(raw, bin.unhexlify(bin.hexlify(raw)))
			for _, fn in ipairs({ "b64decode", "unhexlify" }) do
				local r, code = bin[fn](junk)
				assert.truthy(type(r) == "string" or code == EINVAL, fn)
			end
			local decoded = bin.b64decode(junk)
			if decoded and #junk > 0 then
				local pad = #(junk:match("=*$"))
				assert.equal(#junk / 4 * 3 - pad, #decoded)
			end
		end
	end)

	it("computes the IEEE 802.3 CRC-32, also in parts", function()
		assert.equal(-873187034, bin.crc32("123456789")) -- 0xCBF43926
		local texts = { "a", "hello world", string.rep("\255\0", 5000) }
		for i, s in ipairs(texts) do
			local path = dir .. "/crc" .. i
			helper.write(path, s)
			local whole = gzip_crc32(path)
			assert.equal(whole, bin.crc32(s))
			local cut = math.floor(#s / 2)
			assert.equal(whole, bin.crc32(s:sub(cut + 1), bin.crc32(s:sub(1, cut))))
			-- an unsigned previous value means the same
			local prev = bin.crc32(s:sub(1, cut))
			if prev < 0 then prev = prev + 2 ^ 32 end
			assert.equal(whole, bin.crc32(s:sub(cut + 1), prev))
		end
		-- an empty part leaves the checksum as it was
		assert.equal(0, bin.crc32(""))
		assert.equal(bin.crc32("abc"), bin.crc32("", bin.crc32("abc")))
	end)
end)
