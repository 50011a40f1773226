// cgi-exec: the command runner of the CGI file helper. A POST form with
// `sessionid` and `command`; the command runs when the session holds both
// the `cgi-xfer` grant "exec" and the `file` grant "exec" for that command
// line. Its standard output is the reply body.
#include "cgi_exec.h"

#include <libsarn/blobval.h>
#include <libsarn/runqueue.h>
#include <libvesk.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr long body_max = 65536;
constexpr int bus_timeout_ms = 10000;

int reply_error(int status, const char *text)
{
	printf("Status: %d %s\r\nContent-Type: text/plain\r\n\r\n%s\n", status, text, text);
	return 0;
}

const char *env(const char *name)
{
	const char *v = getenv(name);
	return v ? v : "";
}

void access_reply(vesk_request *req, int, blob_attr *msg)
{
	static const blobval_policy policy[] = {{"access", BLOBVAL_TYPE_UNSPEC}};
	blob_attr *tb[1];
	blobval_parse(policy, 1, tb, blob_data(msg), blob_len(msg));
	bool ok = false;
	*static_cast<bool *>(req->priv) = tb[0] && blobval_read_bool(tb[0], &ok) && ok;
}

bool may(vesk_context *ctx, uint32_t session, const std::string &sid, const char *scope,
         const std::string &object, const char *function)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	blobval_add_string(&b, "vesk_rpc_session", sid.c_str());
	blobval_add_string(&b, "scope", scope);
	blobval_add_string(&b, "object", object.c_str());
	blobval_add_string(&b, "function", function);
	bool granted = false;
	int ret =
	        vesk_invoke(ctx, session, "access", b.head, access_reply, &granted, bus_timeout_ms);
	blob_buf_free(&b);
	return ret == VESK_STATUS_OK && granted;
}

// The `cgi-xfer` grant may sit on the read or on the write side of a
// group; the command line itself is a `file` grant of operation exec.
bool permitted(const std::string &sid, const std::string &cmdline)
{
	vesk_context *ctx = vesk_connect(nullptr);
	if (!ctx)
		return false;
	uint32_t session;
	bool ok = vesk_lookup_id(ctx, "session", &session) == VESK_STATUS_OK &&
	          (may(ctx, session, sid, "cgi-xfer", "exec", "read") ||
	           may(ctx, session, sid, "cgi-xfer", "exec", "write")) &&
	          may(ctx, session, sid, "file", cmdline, "exec");
	vesk_free(ctx);
	return ok;
}

} // namespace

int main()
{
	if (strcmp(env("REQUEST_METHOD"), "POST") != 0)
		return reply_error(405, "Method Not Allowed");
	char *end;
	long len = strtol(env("CONTENT_LENGTH"), &end, 10);
	if (*end || len <= 0)
		return reply_error(400, "Bad Request");
	if (len > body_max)
		return reply_error(413, "Content Too Large");
	std::string body(size_t(len), '\0');
	if (fread(body.data(), 1, body.size(), stdin) != body.size())
		return reply_error(400, "Bad Request");

	std::map<std::string, std::string> fields;
	if (!form_parse(env("CONTENT_TYPE"), body, fields))
		return reply_error(400, "Bad Request");
	std::string sid = fields["sessionid"];
	std::vector<std::string> words;
	std::string cmdline;
	if (!command_split(fields["command"], words, cmdline))
		return reply_error(400, "Bad Request");
	if (!session_id_ok(sid) || !permitted(sid, cmdline))
		return reply_error(403, "Permission denied");

	std::vector<char *> argv;
	for (auto &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	std::string remote = std::string("REMOTE_ADDR=") + env("REMOTE_ADDR");
	std::string server = std::string("SERVER_ADDR=") + env("SERVER_ADDR");
	char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
	char *envp[] = {path, remote.data(), server.data(), nullptr};

	runqueue_command cmd = RUNQUEUE_COMMAND_INIT;
	cmd.argv = argv.data();
	cmd.envp = envp;
	cmd.out_fd = 1;
	fflush(stdout);
	if (access(argv[0], X_OK) != 0)
		return reply_error(404, "Not Found");
	printf("Status: 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
	fflush(stdout);
	pid_t pid = runqueue_spawn(&cmd);
	if (pid < 0)
		return 1;
	int status;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	return 0;
}
