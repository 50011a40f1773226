// pelkast: DHCPv6 and router-solicitation client of one interface.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <libsarn/ifname.h>

#include "src/client.h"
#include "src/dhcpv6.h"
#include "src/options.h"
#include "src/ra.h"
#include "src/random.h"
#include "src/script.h"
#include "src/state.h"
#include "src/wire.h"

namespace
{

int usage()
{
	static const char text[] =
	        "Usage: pelkast [options] <interface>\n"
	        "\nFeature options:\n"
	        "	-S <time>	Wait at least <time> sec for a DHCP-server (0)\n"
	        "	-N <mode>	Mode for requesting addresses [try|force|none]\n"
	        "	-P <length>	Request IPv6-Prefix (0 = auto)\n"
	        "	-F		Force IPv6-Prefix\n"
	        "	-V <class>	Set vendor-class option (base-16 encoded)\n"
	        "	-u <user-class> Set user-class option string\n"
	        "	-x <opt>:<val>	Add option opt (with value val) in sent packets "
	        "(cumulative)\n"
	        "			Examples of IPv6 address, string and base-16 encoded "
	        "options:\n"
	        "			-x dns:2001:2001::1,2001:2001::2 - option 23\n"
	        "			-x 15:office - option 15 (userclass)\n"
	        "			-x 0x1f4:ABBA - option 500\n"
	        "			-x 202:'\"file\"' - option 202\n"
	        "	-c <clientid>	Override client-ID (base-16 encoded 16-bit type + value)\n"
	        "	-i <iface-id>	Use a custom interface identifier for RA handling\n"
	        "	-r <options>	Options to be requested (comma-separated)\n"
	        "	-R		Do not request any options except those specified with -r\n"
	        "	-s <script>	Status update script (/usr/sbin/pelkast-update)\n"
	        "	-a		Don't send Accept Reconfigure option\n"
	        "	-f		Don't send Client FQDN option\n"
	        "	-k		Don't send a RELEASE when stopping\n"
	        "	-t <seconds>	Maximum timeout for DHCPv6-SOLICIT (120)\n"
	        "	-m <seconds>	Minimum time between accepting RA updates (3)\n"
	        "	-L		Ignore default lifetime for RDNSS records\n"
	        "	-U		Ignore Server Unicast option\n"
	        "\nInvocation options:\n"
	        "	-p <pidfile>	Set pidfile (/var/run/pelkast.pid)\n"
	        "	-d		Daemonize\n"
	        "	-e		Write logmessages to stderr\n"
	        "	-v		Increase logging verbosity\n"
	        "	-h		Show this help\n\n";
	fputs(text, stderr);
	return 1;
}

bool add_option(uint16_t code, const uint8_t *data, size_t len)
{
	uint8_t h[4];
	put16(h, code);
	put16(h + 2, static_cast<uint16_t>(len));
	size_t cur;
	state_get(STATE_OPTS, &cur);
	if (cur + 4 + len > STATE_LIMIT)
		return false;
	return state_add(STATE_OPTS, h, 4) && state_add(STATE_OPTS, data, len);
}

bool have_option(uint16_t code)
{
	size_t len;
	const uint8_t *d = state_get(STATE_OPTS, &len);
	dhcpv6_option o;
	for (const uint8_t *p = d; d && dhcpv6_next_option(p, d + len, &o);)
		if (o.code == code)
			return true;
	return false;
}

// -x opt:value; 0, 1 for the usage, or exits on a store failure.
int parse_x(const char *arg)
{
	uint16_t code;
	uint8_t buf[STATE_LIMIT];
	int len = option_parse_x(arg, &code, buf, sizeof(buf));
	if (len <= 0 || have_option(code))
		return 1;
	if (!add_option(code, buf, static_cast<size_t>(len))) {
		syslog(LOG_ERR, "Failed to add option %hu", code);
		exit(1);
	}
	return 0;
}

[[noreturn]] void fail_arg(const char *fmt, const char *arg = nullptr)
{
	syslog(LOG_ERR, fmt, arg);
	exit(1);
}

} // namespace

int main(int argc, char **argv)
{
	int opt;
	int log_opts = LOG_PID;
	int verbosity = 0;
	bool daemonize = false;
	const char *pidfile = nullptr;
	const char *script = "/usr/sbin/pelkast-update";
	unsigned client_options = DHCPV6_CLIENT_FQDN | DHCPV6_ACCEPT_RECONFIGURE;
	unsigned ra_options = RA_RDNSS_DEFAULT_LIFETIME;
	int sol_timeout = 120;
	unsigned ra_holdoff = 3;
	in6_addr ifid = {};
	uint32_t iaid_counter = 0;

	openlog("pelkast", LOG_PID | LOG_PERROR, LOG_DAEMON);
	while ((opt = getopt(argc, argv, "S::N:V:P:Fc:i:r:Ru:x:s:kt:m:Lhedp:favU")) != -1) {
		switch (opt) {
		case 'S':
			client_allow_slaac_only = optarg ? atoi(optarg) : -1;
			break;
		case 'N':
			if (!strcmp(optarg, "force")) {
				client_na_mode = IA_MODE_FORCE;
				client_allow_slaac_only = -1;
			} else if (!strcmp(optarg, "none")) {
				client_na_mode = IA_MODE_NONE;
			} else if (!strcmp(optarg, "try")) {
				client_na_mode = IA_MODE_TRY;
			} else {
				return usage();
			}
			break;
		case 'V': {
			uint8_t buf[STATE_LIMIT];
			int l = hex_decode(optarg, buf, sizeof(buf));
			if (l <= 0 ||
			    !add_option(DHCPV6_OPT_VENDOR_CLASS, buf, static_cast<size_t>(l)))
				fail_arg("Failed to set vendor-class option");
			break;
		}
		case 'P': {
			char *end;
			unsigned long length = strtoul(optarg, &end, 10);
			uint32_t iaid;
			if (*end == ',') {
				uint8_t b[4] = {};
				memcpy(b, end + 1, strnlen(end + 1, 4));
				iaid = get32(b);
			} else if (*end == ':') {
				iaid = static_cast<uint32_t>(strtoul(end + 1, nullptr, 16));
			} else if (!*end) {
				iaid = ++iaid_counter;
			} else {
				fail_arg("invalid argument: '%s'", optarg);
			}
			if (client_pd_mode == IA_MODE_NONE)
				client_pd_mode = IA_MODE_TRY;
			if (client_allow_slaac_only >= 0 && client_allow_slaac_only < 10)
				client_allow_slaac_only = 10;
			uint8_t rec[6];
			put32(rec, iaid);
			uint16_t want = static_cast<uint16_t>(length);
			memcpy(rec + 4, &want, 2);
			if (length > 128 || !state_add(STATE_PREFIXES, rec, sizeof(rec)))
				fail_arg("Failed to set request IPv6-Prefix");
			break;
		}
		case 'F':
			client_allow_slaac_only = -1;
			client_pd_mode = IA_MODE_FORCE;
			break;
		case 'c': {
			uint8_t buf[4 + DHCPV6_DUID_MAX];
			int l = hex_decode(optarg, buf + 4, DHCPV6_DUID_MAX);
			if (l <= 0)
				fail_arg("Failed to override client-ID");
			put16(buf, DHCPV6_OPT_CLIENTID);
			put16(buf + 2, static_cast<uint16_t>(l));
			state_clear(STATE_CLIENT_ID);
			state_add(STATE_CLIENT_ID, buf, 4u + static_cast<size_t>(l));
			break;
		}
		case 'i':
			if (inet_pton(AF_INET6, optarg, &ifid) != 1)
				return usage();
			break;
		case 'r':
			for (char *p = optarg; *p;) {
				char *end;
				unsigned long c = strtoul(p, &end, 10);
				if (end == p || c > 65535)
					fail_arg("Failed to add requested option");
				uint8_t v[2];
				put16(v, static_cast<uint16_t>(c));
				if (!state_add(STATE_ORO, v, 2))
					fail_arg("Failed to add requested option");
				p = *end ? end + 1 : end;
			}
			break;
		case 'R':
			client_options |= DHCPV6_STRICT_OPTIONS;
			break;
		case 'u': {
			uint8_t buf[STATE_LIMIT];
			int l = option_parse_value(OPT_USER_CLASS | OPT_ARRAY, optarg, buf,
			                           sizeof(buf));
			if (l <= 0 ||
			    !add_option(DHCPV6_OPT_USER_CLASS, buf, static_cast<size_t>(l)))
				fail_arg("Failed to set user-class option");
			break;
		}
		case 'x':
			if (parse_x(optarg))
				return usage();
			break;
		case 's':
			script = optarg;
			break;
		case 'k':
			client_release = false;
			break;
		case 't':
			sol_timeout = atoi(optarg);
			break;
		case 'm':
			ra_holdoff = static_cast<unsigned>(atoi(optarg));
			break;
		case 'L':
			ra_options &= ~RA_RDNSS_DEFAULT_LIFETIME;
			break;
		case 'e':
			log_opts |= LOG_PERROR;
			break;
		case 'd':
			daemonize = true;
			break;
		case 'p':
			pidfile = optarg;
			break;
		case 'f':
			client_options &= ~DHCPV6_CLIENT_FQDN;
			break;
		case 'a':
			client_options &= ~DHCPV6_ACCEPT_RECONFIGURE;
			break;
		case 'v':
			++verbosity;
			break;
		case 'U':
			client_options |= DHCPV6_IGNORE_OPT_UNICAST;
			break;
		default:
			return usage();
		}
	}
	if (client_allow_slaac_only > 0)
		client_script_sync_delay = client_allow_slaac_only;

	if (optind >= argc)
		return usage();
	const char *ifname = argv[optind];
	// the name becomes part of /proc paths and the script's arguments
	if (!ifname_valid(ifname))
		return usage();

	closelog();
	openlog("pelkast", log_opts, LOG_DAEMON);
	if (!verbosity)
		setlogmask(LOG_UPTO(LOG_WARNING));

	client_install_signals();
	if (random_open() || dhcpv6_init(ifname, client_options, sol_timeout) ||
	    ra_init(ifname, &ifid, ra_options, ra_holdoff)) {
		syslog(LOG_ERR, "failed to initialize: %s", strerror(errno));
		return 3;
	}
	script_init(script, ifname);

	if (daemonize) {
		closelog();
		openlog("pelkast", LOG_PID, LOG_DAEMON);
		if (daemon(0, 0)) {
			syslog(LOG_ERR, "Failed to daemonize: %s", strerror(errno));
			return 4;
		}
		char path[256];
		if (!pidfile) {
			snprintf(path, sizeof(path), "/var/run/pelkast.%s.pid", ifname);
			pidfile = path;
		}
		FILE *f = fopen(pidfile, "we");
		if (f) {
			fprintf(f, "%i\n", getpid());
			fclose(f);
		}
	}

	script_call("started", 0, false);
	return client_run(ifname);
}
