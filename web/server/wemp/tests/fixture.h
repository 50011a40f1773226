// The fixture files: ACL groups in two files, logins, a shadow file, two
// packages and an exec plug-in.
#pragma once

#include "harness.h"

static const std::string session_zero_str = session_zero_id;

class wemp_fixture : public wemp_test
{
protected:
	void SetUp() override
	{
		wemp_test::SetUp();
		write("acl/unauthenticated.json", R"({
	"unauthenticated": {
		"description": "Access controls for unauthenticated requests",
		"read": { "vesk": { "session": [ "access", "login" ] } }
	}
})");
		write("acl/fixture.json", R"({
	"unauthenticated": {
		"description": "Probing",
		"read": { "vesk": { "fixture": [ "echo" ] } }
	},
	"net-admin": {
		"description": "Network",
		"read": {
			"vesk": { "fixture": [ "*" ] },
			"dalk": [ "network" ],
			"cgi-xfer": [ "exec" ]
		},
		"write": {
			"vesk": { "hostapd.*": [ "del_client" ] },
			"dalk": [ "network" ],
			"file": { "/usr/sbin/iptables -Z": [ "exec" ] },
			"cgi-xfer": [ "exec" ]
		}
	},
	"status": {
		"description": "Status",
		"read": { "dalk": [ "system" ] }
	}
})");
		write("acl/broken.json", "{ not json");
		write("config/wemp",
		      "config login\n\toption username 'root'\n\toption password '" +
		              hash_of("secret") +
		              "'\n\tlist read '*'\n\tlist write 'net-admin'\n\n"
		              "config login\n\toption username 'viewer'\n"
		              "\toption password '" +
		              hash_of("look") +
		              "'\n\tlist read 'net-admin'\n\tlist read 'status'\n\n"
		              "config login\n\toption username 'admin'\n"
		              "\toption password '$p$admin'\n\tlist read '*'\n\n"
		              "config login\n\toption username 'guest'\n"
		              "\toption password '$p$guest'\n\tlist read 'status'\n\n"
		              "config login\n\toption username 'locked'\n"
		              "\toption password '$p$locked'\n",
		      0600);
		write("shadow",
		      "admin:" + hash_of("fromshadow") +
		              ":19000:0:99999:7:::\nguest::19000:0:99999:7:::\n"
		              "locked:!:19000:0:99999:7:::\n",
		      0600);
		write("config/network", "config interface 'lan'\n"
		                        "\toption proto 'static'\n"
		                        "\toption ipaddr '192.0.2.1'\n"
		                        "\tlist dns '192.0.2.53'\n"
		                        "\tlist dns '192.0.2.54'\n\n"
		                        "config interface 'wan'\n"
		                        "\toption proto 'dhcp'\n\n"
		                        "config route\n"
		                        "\toption target '198.51.100.0/24'\n"
		                        "\toption interface 'lan'\n");
		write("config/system", "config system\n\toption hostname 'dev'\n"
		                       "\toption zonename 'UTC'\n");
	}

	std::string sid(const std::string &s)
	{
		return "\"vesk_rpc_session\":\"" + s + "\"";
	}
};
