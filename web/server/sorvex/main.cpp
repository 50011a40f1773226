// sorvex: options, then the loop.
#include "sorvex.h"

#include <libsarn/slog.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

void usage(const char *prog)
{
	fprintf(stderr,
	        "Usage: %s [options]\n"
	        "  -p ADDR:PORT  listen for HTTP (repeatable)\n"
	        "  -s ADDR:PORT  listen for HTTPS (repeatable; needs -C and -K)\n"
	        "  -h DIR        document root (default /www)\n"
	        "  -x PREFIX     CGI prefix (default /cgi-bin)\n"
	        "  -u PREFIX     JSON-RPC bus endpoint (default /vesk; empty: none)\n"
	        "  -C FILE       certificate (PEM)\n"
	        "  -K FILE       private key (PEM)\n"
	        "  -M FILE       TLS module (default /usr/lib/libsarn-ssl.so)\n"
	        "  -n COUNT      scripts run at a time (default 3)\n"
	        "  -t SECONDS    script time-out (default 60)\n"
	        "  -T SECONDS    network time-out (default 30)\n"
	        "  -k SECONDS    keep-alive time-out (default 20)\n"
	        "  -S PATH       bus socket\n",
	        prog);
}

bool number(const char *s, int lo, int hi, int &out)
{
	char *end;
	long v = strtol(s, &end, 10);
	if (!*s || *end || v < lo || v > hi)
		return false;
	out = int(v);
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	sorvex_config &cfg = sorvex_cfg;
	int ch;
	while ((ch = getopt(argc, argv, "p:s:h:x:u:C:K:M:n:t:T:k:S:")) != -1) {
		bool ok = true;
		switch (ch) {
		case 'p':
			cfg.listen_http.push_back(optarg);
			break;
		case 's':
			cfg.listen_https.push_back(optarg);
			break;
		case 'h':
			cfg.docroot = optarg;
			break;
		case 'x':
			cfg.cgi_prefix = optarg;
			break;
		case 'u':
			cfg.vesk_prefix = optarg;
			break;
		case 'C':
			cfg.cert = optarg;
			break;
		case 'K':
			cfg.key = optarg;
			break;
		case 'M':
			cfg.tls_module = optarg;
			break;
		case 'n':
			ok = number(optarg, 1, 64, cfg.max_scripts);
			break;
		case 't':
			ok = number(optarg, 1, 86400, cfg.script_timeout_s);
			break;
		case 'T':
			ok = number(optarg, 1, 3600, cfg.network_timeout_s);
			break;
		case 'k':
			ok = number(optarg, 1, 3600, cfg.keepalive_s);
			break;
		case 'S':
			cfg.vesk_socket = optarg;
			break;
		default:
			ok = false;
		}
		if (!ok) {
			usage(argv[0]);
			return 1;
		}
	}
	if (optind != argc || (cfg.listen_http.empty() && cfg.listen_https.empty())) {
		usage(argv[0]);
		return 1;
	}
	while (cfg.docroot.size() > 1 && cfg.docroot.back() == '/')
		cfg.docroot.pop_back();

	slog_open(SLOG_SYSLOG | SLOG_STDERR, "sorvex");
	// a client or script that goes away is an error result, not a signal
	signal(SIGPIPE, SIG_IGN);
	sloop_init();

	int listening = 0;
	for (const auto &l : cfg.listen_http)
		listening += server_listen(l, false);
	if (!cfg.listen_https.empty()) {
		if (cfg.cert.empty() || cfg.key.empty() || !tls_init())
			SLOG_ERR("no TLS: HTTPS addresses are left out");
		else
			for (const auto &l : cfg.listen_https)
				listening += server_listen(l, true);
	}
	if (!listening) {
		SLOG_ERR("no address to listen on");
		return 1;
	}
	cgi_init();
	vesk_rpc_init();
	sloop_run();
	vesk_rpc_done();
	cgi_done();
	server_done();
	tls_done();
	sloop_done();
	return 0;
}
