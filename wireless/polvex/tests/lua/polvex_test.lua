-- The polvex module inside a device with the simulated radios: wlan0 an
-- access point on the board's radio with two stations and the fixture's
-- scan results, wlan1 an IBSS interface, lo no wireless device.
local polvex = require "polvex"
local nl = polvex.nl80211

describe("polvex module", function()
	it("lays out its tables as registered", function()
		assert.are.equal(nl, debug.getregistry()["polvex.nl80211"])
		assert.are.equal(polvex.wext, debug.getregistry()["polvex.wext"])
		assert.are.equal(nl, nl.__index)
		assert.is_function(polvex.type)
		assert.is_function(polvex.__gc)
		assert.is_function(nl.type)
		for _, f in ipairs { "channel", "frequency", "frequency_offset", "txpower",
			"txpower_offset", "bitrate", "signal", "noise", "quality", "quality_max", "mode",
			"ssid", "bssid", "country", "assoclist", "txpwrlist", "scanlist", "freqlist",
			"countrylist", "hwmodelist", "htmodelist", "encryption", "mbssid_support",
			"hardware_id", "hardware_name", "phyname" } do
			assert.is_function(nl[f], f)
			assert.is_function(polvex.wext[f], f)
		end
		for _, f in ipairs { "probe", "center_chan1", "htmode", "survey", "lookup_phy",
			"phy_path", "close" } do
			assert.is_nil(nl[f], f)
		end
	end)

	it("finds backends and refuses names that are not strings", function()
		assert.are.equal("nl80211", polvex.type("wlan0"))
		assert.is_nil(polvex.type("lo"))
		assert.has_error(function() nl.channel({}) end)
		assert.are.equal(6, nl.channel("wlan0"))
	end)

	it("answers numbers, texts and their failure forms", function()
		assert.are.equal(2437, nl.frequency("wlan0"))
		assert.are.equal(20, nl.txpower("wlan0"))
		assert.are.equal("Master", nl.mode("wlan0"))
		assert.are.equal("Unknown", nl.mode("lo"))
		assert.are.equal("Ad-Hoc", nl.mode("wlan1"))
		assert.is_nil(nl.channel("lo"))
		assert.are.equal("Vantrel", nl.ssid("wlan0"))
		assert.are.equal("00:03:7F:12:34:56", nl.bssid("wlan0"))
		assert.are.equal("phy0", nl.phyname("wlan0"))
		assert.are.equal("Qualcomm Atheros QCA9560", nl.hardware_name("wlan0"))
		assert.are.same({ vendor_id = 0x168C, device_id = 0x0033,
			subsystem_vendor_id = 0x168C, subsystem_device_id = 0x9560 }, nl.hardware_id("wlan0"))
		assert.is_nil(nl.hardware_id("lo"))
		assert.is_boolean(nl.mbssid_support("wlan0"))
	end)

	it("lists stations keyed by address with their rates", function()
		local s = nl.assoclist("wlan0")
		local a = s["02:00:00:00:00:01"]
		assert.are.equal(-55, a.signal)
		assert.are.equal(120, a.inactive)
		assert.are.equal(54000, a.tx_rate)
		assert.are.equal(20, a.tx_mhz)
		assert.is_false(a.tx_ht)
		assert.are.equal(0, a.rx_rate)
		assert.is_nil(a.expected_throughput)
		assert.is_not_nil(s["02:00:00:00:00:02"])
		assert.are.same({}, nl.assoclist("lo"))
	end)

	it("lists scan results with their encryption", function()
		local r = nl.scanlist("wlan0")
		assert.are.equal(12, #r)
		assert.are.equal("02:00:00:00:01:01", r[1].bssid)
		assert.are.equal("open", r[1].ssid)
		assert.are.equal(-40, r[1].signal)
		assert.are.equal(70, r[1].quality_max)
		assert.are.same({ enabled = false, description = "None" }, r[1].encryption)
		assert.are.same({ enabled = true, description = "WEP Open/Shared (WEP-40, WEP-104)",
			wep = true, wpa = 0, pair_ciphers = { "WEP40", "WEP104" }, group_ciphers = {},
			auth_suites = {}, auth_algs = { "OPEN", "SHARED" } }, r[2].encryption)
		assert.are.same({ "CCMP" }, r[3].encryption.pair_ciphers)
		assert.are.same({ "PSK" }, r[3].encryption.auth_suites)
		assert.are.equal("WPA2 PSK (CCMP)", r[3].encryption.description)
		assert.are.equal("Mesh Point", r[9].mode)
		assert.is_nil(r[10].ssid)
		-- GCMP has no name: the list stays empty, the description names it
		assert.are.same({}, r[11].encryption.pair_ciphers)
		assert.are.equal("WPA3 SAE (GCMP)", r[11].encryption.description)
		assert.are.same({}, nl.scanlist("lo"))
	end)

	it("lists powers, channels, countries and modes", function()
		local p = nl.txpwrlist("wlan0")
		assert.are.same({ dbm = 0, mw = 1 }, p[1])
		assert.are.equal(0, select("#", nl.txpwrlist("lo")))
		local f = nl.freqlist("wlan0")
		assert.are.same({ mhz = 2412, channel = 1, restricted = false }, f[1])
		assert.are.same({}, nl.freqlist("lo"))
		local c = nl.countrylist("wlan0")
		assert.are.same({ alpha2 = "00", ccode = "00", name = "World" }, c[1])
		assert.are.equal(247, #c)
		assert.are.same({ a = false, b = true, g = true, n = true, ac = false, ad = false,
			ax = false }, nl.hwmodelist("wlan0"))
		local ht = nl.htmodelist("wlan0")
		assert.is_true(ht.HT20)
		assert.is_true(ht.HT40)
		assert.is_false(ht.VHT80)
		assert.is_false(ht.HE160)
		assert.is_nil(nl.htmodelist("lo"))
	end)

	it("describes the served network's encryption from the hostapd file", function()
		local e = nl.encryption("wlan0")
		assert.are.same({ enabled = true, description = "WPA2 PSK (CCMP)", wep = false, wpa = 2,
			pair_ciphers = { "CCMP" }, group_ciphers = { "CCMP" }, auth_suites = { "PSK" },
			auth_algs = { "OPEN" } }, e)
		assert.are.same({ enabled = false, description = "None" }, nl.encryption("wlan1"))
		assert.is_nil(nl.encryption("lo"))
	end)

	it("answers through the wireless-extensions backend", function()
		local w = polvex.wext
		assert.are.equal("wext", polvex.type("wlan5"))
		assert.are.equal(6, w.channel("wlan5"))
		assert.are.equal(2437, w.frequency("wlan5"))
		assert.are.equal("Client", w.mode("wlan5"))
		assert.are.equal("Corner", w.ssid("wlan5"))
		assert.are.equal("02:00:00:00:05:01", w.bssid("wlan5"))
		assert.are.equal("00", w.country("wlan5"))
		assert.are.equal("Generic WEXT", w.hardware_name("wlan5"))
		assert.are.equal(-60, w.signal("wlan5"))
		assert.are.equal(-95, w.noise("wlan5"))
		assert.are.equal(54000, w.bitrate("wlan5"))
		assert.is_nil(w.frequency_offset("wlan5"))
		assert.is_nil(w.encryption("wlan5"))
		assert.is_nil(w.htmodelist("wlan5"))
		assert.are.same({ a = true, b = true, g = true, n = false, ac = false, ad = false,
			ax = false }, w.hwmodelist("wlan5"))
		assert.are.same({ { dbm = 5, mw = 3 }, { dbm = 10, mw = 10 }, { dbm = 15, mw = 31 },
			{ dbm = 20, mw = 100 } }, w.txpwrlist("wlan5"))
		local r = w.scanlist("wlan5")
		assert.are.equal(3, #r)
		assert.are.equal("wpa2-psk", r[3].ssid)
		assert.are.equal(6, r[3].channel)
		assert.are.equal("WPA2 PSK (CCMP)", r[3].encryption.description)
		assert.are.same({}, w.assoclist("wlan5"))
		assert.are.equal("Unknown", w.mode("wlan0"))
	end)
end)
