// network.wireless notify messages: what is taken, what is refused, before
// anything of a radio changes.
#include "wireless.h"
#include "wireless_notify.h"

#include <libsarn/blobval_json.h>
#include <libvesk.h>

#include <gtest/gtest.h>

namespace
{

struct parsed {
	int status;
	wireless_notify_msg n;
};

parsed parse(const char *json)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	EXPECT_EQ(blobval_add_json_from_string(&b, json), 0) << json;
	parsed p;
	p.status = wireless_notify_parse(b.head, p.n);
	blob_buf_free(&b);
	p.n.data = nullptr; // pointed into the freed message
	return p;
}

} // namespace

TEST(WirelessNotify, StatusTable)
{
	struct tcase {
		const char *json;
		int status;
	};
	const int ok = VESK_STATUS_OK, bad = VESK_STATUS_INVALID_ARGUMENT;
	const tcase cases[] = {
	        {R"({"command":0,"device":"radio0"})", ok},
	        {R"({"device":"radio0"})", bad},
	        {R"({"command":9,"device":"radio0"})", bad},
	        {R"({"command":"x","device":"radio0"})", bad},
	        {R"({"command":0,"device":"radio0","data":"x"})", bad},
	        {R"({"command":0,"device":"radio0","data":[1]})", bad},
	        // set data
	        {R"({"command":1,"device":"radio0"})", bad},
	        {R"({"command":1,"device":"radio0","data":{"phy":"phy0"}})", ok},
	        {R"({"command":1,"device":"radio0","interface":"ap0","data":{"ifname":"wlan0"}})",
	         ok},
	        {R"({"command":1,"device":"radio0","vlan":"v1","data":{"ifname":"wlan0.10"}})", ok},
	        {R"({"command":1,"device":"radio0","interface":"ap0","data":{"ifname":"."}})", bad},
	        {R"({"command":1,"device":"radio0","interface":"ap0","data":{"ifname":".."}})",
	         bad},
	        {R"({"command":1,"device":"radio0","vlan":"v1","data":{"ifname":"../x"}})", bad},
	        {R"({"command":1,"device":"radio0","interface":"ap0","data":{"ifname":"wlan0:1"}})",
	         bad},
	        {R"({"command":1,"device":"radio0","interface":"ap0",)"
	         R"("data":{"ifname":"a234567890123456"}})",
	         bad},
	        // add process
	        {R"({"command":2,"device":"radio0","data":{"pid":1234,"exe":"/bin/sh"}})", ok},
	        {R"({"command":2,"device":"radio0","data":{"pid":1,"exe":"/bin/sh"}})", bad},
	        {R"({"command":2,"device":"radio0","data":{"pid":1234}})", bad},
	        {R"({"command":2,"device":"radio0"})", bad},
	        // kill processes
	        {R"({"command":3,"device":"radio0"})", ok},
	        {R"({"command":3,"device":"radio0","data":{"signal":9}})", ok},
	        {R"({"command":3,"device":"radio0","data":{"signal":0}})", bad},
	        {R"({"command":3,"device":"radio0","data":{"signal":65}})", bad},
	        // retry
	        {R"({"command":4,"device":"radio0","data":{"retry":2}})", ok},
	        {R"({"command":4,"device":"radio0","data":{}})", bad},
	        {R"({"command":4,"device":"radio0"})", bad},
	};
	for (const tcase &c : cases)
		EXPECT_EQ(parse(c.json).status, c.status) << c.json;
}

TEST(WirelessNotify, Values)
{
	parsed p = parse(R"({"command":"2","device":"radio0","data":)"
	                 R"({"pid":"4321","exe":"/usr/sbin/hostapd","required":true,"keep":"1"}})");
	ASSERT_EQ(p.status, VESK_STATUS_OK);
	EXPECT_EQ(p.n.command, WIRELESS_NOTIFY_ADD_PROCESS);
	EXPECT_EQ(p.n.device, "radio0");
	EXPECT_EQ(p.n.pid, 4321);
	EXPECT_EQ(p.n.exe, "/usr/sbin/hostapd");
	EXPECT_TRUE(p.n.required);
	EXPECT_TRUE(p.n.keep);

	p = parse(R"({"command":1,"device":"radio0","interface":"ap0","data":{"ifname":"wlan0"}})");
	EXPECT_EQ(p.n.interface, "ap0");
	EXPECT_EQ(p.n.ifname, "wlan0");

	EXPECT_EQ(parse(R"({"command":3,"device":"r"})").n.signal, SIGTERM);
	EXPECT_EQ(parse(R"({"command":4,"device":"r","data":{"retry":-5}})").n.retry, 0);
	// Numbers in text are decimal: no octal or hexadecimal.
	EXPECT_EQ(parse(R"({"command":4,"device":"r","data":{"retry":"010"}})").n.retry, 10);
	EXPECT_EQ(parse(R"({"command":"04","device":"r","data":{"retry":1}})").n.command,
	          WIRELESS_NOTIFY_SET_RETRY);
	EXPECT_EQ(parse(R"({"command":"0x4","device":"r","data":{"retry":1}})").status,
	          VESK_STATUS_INVALID_ARGUMENT);
	// The radio is named even when the rest is refused, so that an unknown
	// radio is reported as such.
	EXPECT_EQ(parse(R"({"device":"radio1"})").n.device, "radio1");
}

TEST(WirelessNotify, UnknownRadioComesFirst)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	ASSERT_EQ(blobval_add_json_from_string(&b, R"({"command":9,"device":"nosuch"})"), 0);
	EXPECT_EQ(wireless_notify(b.head), VESK_STATUS_NOT_FOUND);
	blob_buf_free(&b);
}
