// vesk: calls, lists and watches bus objects and events from the shell.
#include "cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

cli_options opts = {nullptr, 30, false, false, false};

namespace
{

struct command {
	const char *name;
	int (*run)(vesk_context *ctx, int argc, char **argv);
	int min_args;
};

const command commands[] = {
        {"call", cmd_call, 2},     {"list", cmd_list, 0}, {"wait_for", cmd_wait_for, 1},
        {"listen", cmd_listen, 0}, {"send", cmd_send, 1},
};

int usage(const char *prog)
{
	fprintf(stderr,
	        "Usage: %s [<options>] <command> [arguments...]\n"
	        "Options:\n"
	        " -s <socket>:\t\tSet the unix domain socket to connect to\n"
	        " -t <timeout>:\t\tSet the timeout (in seconds) for a command to complete\n"
	        " -S:\t\t\tUse simplified output (compact one-line JSON)\n"
	        " -v:\t\t\tMore output (list: method signatures)\n"
	        "\n"
	        "Commands:\n"
	        " - list [<path>]\t\t\tList objects\n"
	        " - call <path> <method> [<message>]\tCall an object method\n"
	        " - listen [<path>...]\t\t\tListen for events\n"
	        " - send <type> [<message>]\t\tSend an event\n"
	        " - wait_for <object> [<object>...]\tWait for multiple objects to appear on vesk\n"
	        "\n",
	        prog);
	return 1;
}

} // namespace

int cli_fail(int status)
{
	fprintf(stderr, "Command failed: %s\n", vesk_strerror(status));
	return status;
}

int main(int argc, char **argv)
{
	int ch;
	while ((ch = getopt(argc, argv, "+s:t:Sv")) != -1) {
		switch (ch) {
		case 's':
			opts.socket = optarg;
			break;
		case 't': {
			char *end;
			long t = strtol(optarg, &end, 10);
			if (*end || t < 0 || t > 86400)
				return usage(argv[0]);
			opts.timeout = int(t);
			opts.timeout_set = true;
			break;
		}
		case 'S':
			opts.simple = true;
			break;
		case 'v':
			opts.verbose = true;
			break;
		default:
			return usage(argv[0]);
		}
	}
	argc -= optind;
	argv += optind;
	if (argc < 1)
		return usage(argv[-optind]);
	const command *cmd = nullptr;
	for (auto &c : commands)
		if (!strcmp(c.name, argv[0]))
			cmd = &c;
	if (!cmd || argc - 1 < cmd->min_args)
		return usage(argv[-optind]);

	vesk_context *ctx = vesk_connect(opts.socket);
	if (!ctx)
		return cli_fail(VESK_STATUS_CONNECTION_FAILED);
	int ret = cmd->run(ctx, argc - 1, argv + 1);
	vesk_free(ctx);
	return ret;
}
