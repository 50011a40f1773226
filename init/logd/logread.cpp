// logread: prints the system log from the bus object `log`.
#include <libvesk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex.h>
#include <string>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace
{

const char *const facilities[] = {"kern",   "user",     "mail",    "daemon", "auth",     "syslog",
                                  "lpr",    "news",     "uucp",    "cron",   "authpriv", "ftp",
                                  "ntp",    "security", "console", "cron2",  "local0",   "local1",
                                  "local2", "local3",   "local4",  "local5", "local6",   "local7"};
const char *const levels[] = {"emerg", "alert", "crit", "err", "warn", "notice", "info", "debug"};

regex_t pattern;
bool have_pattern;
int stream_fd = -1;

enum { E_MSG, E_ID, E_PRIORITY, E_SOURCE, E_TIME, E_MAX };
const blobval_policy entry_policy[E_MAX] = {{"msg", BLOBVAL_TYPE_STRING},
                                            {"id", BLOBVAL_TYPE_INT32},
                                            {"priority", BLOBVAL_TYPE_INT32},
                                            {"source", BLOBVAL_TYPE_INT32},
                                            {"time", BLOBVAL_TYPE_INT64}};

void print_entry(const void *data, size_t len)
{
	blob_attr *tb[E_MAX];
	blobval_parse(entry_policy, E_MAX, tb, data, len);
	if (!tb[E_MSG])
		return;
	const char *msg = blobval_get_string(tb[E_MSG]);
	if (have_pattern && regexec(&pattern, msg, 0, nullptr, 0) != 0)
		return;
	uint32_t prio = blobval_get_u32(tb[E_PRIORITY]);
	time_t t = (time_t)(blobval_get_u64(tb[E_TIME]) / 1000);
	char stamp[64];
	tm lt;
	localtime_r(&t, &lt);
	strftime(stamp, sizeof(stamp), "%a %b %e %H:%M:%S %Y", &lt);
	unsigned fac = LOG_FAC(prio), lev = LOG_PRI(prio);
	printf("%s %s.%s%s %s\n", stamp, fac < 24 ? facilities[fac] : "unknown", levels[lev],
	       blobval_get_u32(tb[E_SOURCE]) == 1 ? " vesk" : "", msg);
}

void on_data(vesk_request *, int, blob_attr *msg)
{
	enum { L_LOG, L_MAX };
	static const blobval_policy p[L_MAX] = {{"log", BLOBVAL_TYPE_ARRAY}};
	blob_attr *tb[L_MAX];
	blobval_parse(p, L_MAX, tb, blob_data(msg), blob_len(msg));
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, tb[L_LOG], rem) print_entry(blobval_data(pos), blobval_len(pos));
}

void on_fd(vesk_request *, int fd)
{
	stream_fd = fd;
}

void usage(const char *prog)
{
	fprintf(stderr,
	        "Usage: %s [options]\n"
	        "Options:\n"
	        "    -l <count>   Got only the last 'count' messages\n"
	        "    -e <pattern> Filter messages with a regexp\n"
	        "    -f           Follow log messages\n",
	        prog);
}

} // namespace

int main(int argc, char **argv)
{
	int lines = -1, ch;
	bool follow = false;
	while ((ch = getopt(argc, argv, "l:e:f")) != -1) {
		switch (ch) {
		case 'l':
			lines = atoi(optarg);
			break;
		case 'e':
			if (regcomp(&pattern, optarg, REG_EXTENDED | REG_NOSUB) != 0) {
				fprintf(stderr, "Invalid regular expression: %s\n", optarg);
				return 1;
			}
			have_pattern = true;
			break;
		case 'f':
			follow = true;
			break;
		default:
			usage(argv[0]);
			return 1;
		}
	}
	if (optind < argc) {
		usage(argv[0]);
		return 1;
	}
	vesk_context *ctx = vesk_connect(nullptr);
	if (!ctx) {
		fprintf(stderr, "Failed to connect to vesk\n");
		return 1;
	}
	uint32_t id;
	int ret = vesk_lookup_id(ctx, "log", &id);
	if (ret) {
		fprintf(stderr, "Failed to find log object: %s\n", vesk_strerror(ret));
		vesk_free(ctx);
		return 1;
	}
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (lines >= 0)
		blobval_add_u32(&b, "lines", (uint32_t)lines);
	blobval_add_bool(&b, "stream", true);
	blobval_add_bool(&b, "oneshot", !follow);
	vesk_request req{};
	ret = vesk_invoke_async(ctx, id, "read", b.head, &req);
	if (ret == VESK_STATUS_OK) {
		req.data_cb = on_data;
		req.fd_cb = on_fd;
		ret = vesk_complete_request(ctx, &req, 5000);
	}
	blob_buf_free(&b);
	if (ret || stream_fd < 0) {
		fprintf(stderr, "Failed to read the log: %s\n",
		        vesk_strerror(ret ? ret : VESK_STATUS_NO_DATA));
		vesk_free(ctx);
		return 1;
	}
	vesk_free(ctx);
	// one message per entry until logd closes the stream (at once
	// without -f, after the buffer)
	static char buf[64 * 1024];
	for (;;) {
		ssize_t n = recv(stream_fd, buf, sizeof(buf), 0);
		if (n <= 0)
			break;
		blob_attr *a = reinterpret_cast<blob_attr *>(buf);
		if ((size_t)n < sizeof(*a) || blob_raw_len(a) > (size_t)n)
			continue;
		print_entry(blob_data(a), blob_len(a));
		if (follow)
			fflush(stdout);
	}
	close(stream_fd);
	return 0;
}
