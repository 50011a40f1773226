// The session daemon for the /vesk figure, on a private bus with its files
// below a work folder, and the bus round trip that figure cannot beat.
//   wemp_host serve <dir> <socket>   runs until SIGTERM
//   wemp_host floor <socket> <calls> session.access + dalk.get as a native
//                                    bus client: mean microseconds per pair
#include "wemp.h"

#include <libsarn/blob.h>
#include <libsarn/blobval_json.h>
#include <libsarn/sloop.h>
#include <libvesk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

int serve(const std::string &dir, const char *sock)
{
	wemp_config cfg;
	cfg.confdir = dir + "/config";
	cfg.default_savedir = dir + "/save";
	cfg.statedir = dir + "/state";
	cfg.acldir = dir + "/acl";
	cfg.plugindir = dir + "/plugins";
	cfg.rundir = dir + "/run";
	cfg.shadow = dir + "/shadow";
	cfg.resolv = dir + "/resolv.conf";
	cfg.socket = sock;
	sloop_init();
	if (!wemp_start(cfg)) {
		fprintf(stderr, "wemp_host: cannot start\n");
		return 1;
	}
	sloop_run();
	wemp_stop();
	sloop_done();
	return 0;
}

int call(vesk_context *ctx, uint32_t id, const char *method, const char *json)
{
	static blob_buf b;
	blob_buf_init(&b, 0);
	if (blobval_add_json_from_string(&b, json) < 0)
		return -1;
	return vesk_invoke(ctx, id, method, b.head, nullptr, nullptr, 5000);
}

int floor_calls(const char *sock, int n)
{
	vesk_context *ctx = vesk_connect(sock);
	uint32_t session = 0, dalk = 0;
	if (!ctx || vesk_lookup_id(ctx, "session", &session) ||
	    vesk_lookup_id(ctx, "dalk", &dalk)) {
		fprintf(stderr, "wemp_host: no session daemon on %s\n", sock);
		return 1;
	}
	const char *zero = "00000000000000000000000000000000";
	std::string access = std::string("{\"vesk_rpc_session\":\"") + zero +
	                     "\",\"scope\":\"vesk\",\"object\":\"dalk\",\"function\":\"get\"}";
	std::string get =
	        std::string("{\"vesk_rpc_session\":\"") + zero + "\",\"config\":\"bench\"}";
	auto t0 = std::chrono::steady_clock::now();
	for (int i = 0; i < n; i++)
		if (call(ctx, session, "access", access.c_str()) ||
		    call(ctx, dalk, "get", get.c_str())) {
			fprintf(stderr, "wemp_host: call failed\n");
			return 1;
		}
	auto us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0);
	printf("%d\n", int(us.count() / n));
	vesk_free(ctx);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 4 && !strcmp(argv[1], "serve"))
		return serve(argv[2], argv[3]);
	if (argc == 4 && !strcmp(argv[1], "floor"))
		return floor_calls(argv[2], atoi(argv[3]));
	fprintf(stderr, "usage: wemp_host serve <dir> <socket> | floor <socket> <calls>\n");
	return 1;
}
