// Round trips through the bus: a client calls an echo method of another
// process, synchronously, N times; the same with dbus-daemon and libdbus.
// Both sides do the same work: the caller is not root (when the bench runs
// as root it calls as nobody), so veskd checks its ACL as dbus-daemon checks
// its policy; the caller builds each call's message and reads each reply's
// values; the echo server reads the call's values and builds the reply
// from them. Both daemons run side by side and the calls alternate between
// them in rounds, so a busy machine slows both alike. Prints calls per
// second (median of the rounds), median and 99th percentile latency, the
// ratios of veskd to D-Bus, and the build type.
#include <libvesk.h>

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using clock_type = std::chrono::steady_clock;

const std::string payload_text(64, 'a');
const uint32_t payload_n = 42;
constexpr int rounds = 5;
constexpr int warmup_calls = 100;

// What one caller process measured: its latencies in microseconds.
struct round_result {
	std::vector<double> lat_us;
	double total_s = 0;
	int failures = 0;
};

struct result {
	double calls_per_s = 0;
	double median_us = 0;
	double p99_us = 0;
	int failures = 0;
};

double median_of(std::vector<double> v)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

result summarize(const std::vector<round_result> &rs)
{
	std::vector<double> lat, rates;
	result r;
	for (auto &one : rs) {
		lat.insert(lat.end(), one.lat_us.begin(), one.lat_us.end());
		if (one.total_s > 0)
			rates.push_back(double(one.lat_us.size()) / one.total_s);
		r.failures += one.failures;
	}
	std::sort(lat.begin(), lat.end());
	r.calls_per_s = median_of(rates);
	r.median_us = lat.empty() ? 0 : lat[lat.size() / 2];
	r.p99_us = lat.empty() ? 0 : lat[lat.size() * 99 / 100];
	return r;
}

bool wait_socket(const std::string &path)
{
	for (int i = 0; i < 500; i++) {
		struct stat st;
		if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
			return true;
		usleep(10000);
	}
	return false;
}

// The caller's identity: nobody when the bench runs as root.
uid_t caller_uid()
{
	return getuid() == 0 ? 65534 : getuid();
}

std::string caller_name()
{
	if (passwd *pw = getpwuid(caller_uid()))
		return pw->pw_name;
	return "nobody";
}

// Runs calls in a child process that has the caller's identity, which
// hands its latencies back through a pipe.
template <typename F> round_result as_caller(int calls, F run)
{
	round_result r;
	int p[2];
	if (pipe(p) < 0) {
		r.failures = calls;
		return r;
	}
	pid_t pid = fork();
	if (pid == 0) {
		close(p[0]);
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (getuid() == 0 && (setgroups(0, nullptr) < 0 || setgid(caller_uid()) < 0 ||
		                      setuid(caller_uid()) < 0))
			_exit(1);
		round_result mine = run(calls);
		double head[2] = {mine.total_s, double(mine.failures)};
		bool ok = write(p[1], head, sizeof(head)) == ssize_t(sizeof(head));
		size_t bytes = mine.lat_us.size() * sizeof(double);
		for (size_t off = 0; ok && off < bytes;) {
			ssize_t n = write(p[1], reinterpret_cast<char *>(mine.lat_us.data()) + off,
			                  bytes - off);
			ok = n > 0;
			off += ok ? size_t(n) : 0;
		}
		_exit(ok ? 0 : 1);
	}
	close(p[1]);
	double head[2];
	std::vector<double> lat;
	if (pid > 0 && read(p[0], head, sizeof(head)) == ssize_t(sizeof(head))) {
		double v;
		while (read(p[0], &v, sizeof(v)) == ssize_t(sizeof(v)))
			lat.push_back(v);
		r.total_s = head[0];
		r.failures = int(head[1]) + (calls - int(lat.size()));
		r.lat_us = std::move(lat);
	} else {
		r.failures = calls;
	}
	close(p[0]);
	if (pid > 0)
		waitpid(pid, nullptr, 0);
	return r;
}

template <typename F> round_result timed_calls(int calls, F call)
{
	round_result r;
	for (int i = 0; i < warmup_calls; i++)
		call();
	r.lat_us.reserve(size_t(calls));
	auto start = clock_type::now();
	for (int i = 0; i < calls; i++) {
		auto t0 = clock_type::now();
		if (!call())
			r.failures++;
		auto t1 = clock_type::now();
		r.lat_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
	}
	r.total_s = std::chrono::duration<double>(clock_type::now() - start).count();
	return r;
}

// --- veskd ---

const blobval_policy echo_policy[] = {{"text", BLOBVAL_TYPE_STRING}, {"n", BLOBVAL_TYPE_INT32}};

// Reads text and n; false unless both are there.
bool read_echo(blob_attr *msg, const char *&text, uint32_t &n)
{
	blob_attr *tb[2];
	blobval_parse(echo_policy, 2, tb, blob_data(msg), blob_len(msg));
	if (!tb[0] || !tb[1])
		return false;
	text = blobval_get_string(tb[0]);
	n = blobval_get_u32(tb[1]);
	return true;
}

int vesk_echo(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *,
              blob_attr *msg)
{
	static blob_buf b;
	const char *text;
	uint32_t n;
	if (!read_echo(msg, text, n))
		return VESK_STATUS_INVALID_ARGUMENT;
	blob_buf_init(&b, 0);
	blobval_add_string(&b, "text", text);
	blobval_add_u32(&b, "n", n);
	vesk_send_reply(ctx, req, b.head);
	return 0;
}

const vesk_method echo_methods[] = {VESK_METHOD("echo", vesk_echo, echo_policy)};
const vesk_object_type echo_type = VESK_OBJECT_TYPE("bench", echo_methods);

pid_t vesk_server(const std::string &sock)
{
	pid_t pid = fork();
	if (pid)
		return pid;
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	sloop_init();
	vesk_context *ctx = vesk_connect(sock.c_str());
	static vesk_object obj{};
	obj.name = "bench";
	obj.type = &echo_type;
	if (!ctx || vesk_add_object(ctx, &obj))
		_exit(1);
	vesk_add_sloop(ctx);
	sloop_run();
	_exit(0);
}

void check_reply(vesk_request *req, int, blob_attr *msg)
{
	const char *text;
	uint32_t n;
	if (read_echo(msg, text, n) && n == payload_n && payload_text == text)
		++*static_cast<int *>(req->priv);
}

round_result vesk_calls(const std::string &sock, int calls)
{
	vesk_context *ctx = nullptr;
	uint32_t id = 0;
	for (int i = 0; i < 500; i++) {
		if (!ctx)
			ctx = vesk_connect(sock.c_str());
		if (ctx && vesk_lookup_id(ctx, "bench", &id) == 0)
			break;
		usleep(10000);
	}
	if (!ctx || !id) {
		round_result r;
		r.failures = calls;
		return r;
	}
	blob_buf b{};
	round_result r = timed_calls(calls, [&]() {
		blob_buf_init(&b, 0);
		blobval_add_string(&b, "text", payload_text.c_str());
		blobval_add_u32(&b, "n", payload_n);
		int got = 0;
		int ret = vesk_invoke(ctx, id, "echo", b.head, check_reply, &got, 5000);
		return ret == 0 && got == 1;
	});
	blob_buf_free(&b);
	vesk_free(ctx);
	return r;
}

struct vesk_side {
	std::string sock;
	pid_t daemon = -1, server = -1;
};

vesk_side start_vesk(const std::string &dir)
{
	vesk_side s;
	s.sock = dir + "/vesk.sock";
	std::string acl = dir + "/acl";
	mkdir(acl.c_str(), 0755);
	std::ofstream(acl + "/bench.json")
	        << "{\"user\": \"" << caller_name()
	        << "\", \"access\": {\"bench\": {\"methods\": [\"echo\"]}}}\n";
	s.daemon = fork();
	if (s.daemon == 0) {
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		execl(VESKD_PATH, "veskd", "-s", s.sock.c_str(), "-A", acl.c_str(), nullptr);
		_exit(127);
	}
	wait_socket(s.sock);
	// The socket is the caller's to reach, whoever it runs as.
	chmod(s.sock.c_str(), 0777);
	s.server = vesk_server(s.sock);
	return s;
}

// --- dbus-daemon ---

const char *const dbus_name = "org.vantrel.BenchEcho";

DBusHandlerResult dbus_echo(DBusConnection *conn, DBusMessage *msg, void *)
{
	if (!dbus_message_is_method_call(msg, dbus_name, "Echo"))
		return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
	const char *text = nullptr;
	dbus_int32_t n = 0;
	DBusError err;
	dbus_error_init(&err);
	dbus_message_get_args(msg, &err, DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32, &n,
	                      DBUS_TYPE_INVALID);
	DBusMessage *reply = dbus_message_new_method_return(msg);
	dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32, &n,
	                         DBUS_TYPE_INVALID);
	dbus_connection_send(conn, reply, nullptr);
	dbus_message_unref(reply);
	dbus_error_free(&err);
	return DBUS_HANDLER_RESULT_HANDLED;
}

DBusConnection *dbus_open(const std::string &address)
{
	DBusError err;
	dbus_error_init(&err);
	DBusConnection *conn = dbus_connection_open_private(address.c_str(), &err);
	if (!conn || !dbus_bus_register(conn, &err)) {
		dbus_error_free(&err);
		return nullptr;
	}
	return conn;
}

pid_t dbus_server(const std::string &address)
{
	pid_t pid = fork();
	if (pid)
		return pid;
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	DBusConnection *conn = dbus_open(address);
	if (!conn)
		_exit(1);
	DBusError err;
	dbus_error_init(&err);
	dbus_bus_request_name(conn, dbus_name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &err);
	static const DBusObjectPathVTable vtable = {nullptr, dbus_echo, nullptr,
	                                            nullptr, nullptr,   nullptr};
	dbus_connection_register_object_path(conn, "/bench", &vtable, nullptr);
	while (dbus_connection_read_write_dispatch(conn, -1)) {
	}
	_exit(0);
}

round_result dbus_calls(const std::string &address, int calls)
{
	DBusConnection *conn = nullptr;
	for (int i = 0; i < 500 && !conn; i++) {
		conn = dbus_open(address);
		if (!conn)
			usleep(10000);
	}
	DBusError err;
	dbus_error_init(&err);
	for (int i = 0; i < 500 && conn && !dbus_bus_name_has_owner(conn, dbus_name, &err); i++)
		usleep(10000);
	dbus_error_free(&err);
	if (!conn) {
		round_result r;
		r.failures = calls;
		return r;
	}
	const char *text = payload_text.c_str();
	dbus_int32_t n = dbus_int32_t(payload_n);
	round_result r = timed_calls(calls, [&]() {
		DBusMessage *msg =
		        dbus_message_new_method_call(dbus_name, "/bench", dbus_name, "Echo");
		dbus_message_append_args(msg, DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32, &n,
		                         DBUS_TYPE_INVALID);
		DBusError e;
		dbus_error_init(&e);
		DBusMessage *reply = dbus_connection_send_with_reply_and_block(conn, msg, 5000, &e);
		dbus_message_unref(msg);
		bool ok = false;
		if (reply) {
			const char *back = nullptr;
			dbus_int32_t back_n = 0;
			ok = dbus_message_get_args(reply, &e, DBUS_TYPE_STRING, &back,
			                           DBUS_TYPE_INT32, &back_n, DBUS_TYPE_INVALID) &&
			     back_n == n && payload_text == back;
			dbus_message_unref(reply);
		}
		dbus_error_free(&e);
		return ok;
	});
	dbus_connection_close(conn);
	dbus_connection_unref(conn);
	return r;
}

struct dbus_side {
	std::string address;
	pid_t daemon = -1, server = -1;
};

dbus_side start_dbus(const std::string &dir)
{
	dbus_side s;
	std::string sock = dir + "/dbus.sock", conf = dir + "/dbus.conf";
	// Any user may connect; the caller may only call the echo method, as
	// the veskd ACL grants it, so the daemon checks a policy per message.
	std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
	                       "Configuration 1.0//EN\"\n"
	                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
	                       "<busconfig><type>session</type><listen>unix:path="
	                    << sock
	                    << "</listen><auth>EXTERNAL</auth>"
	                       "<policy context=\"default\"><allow user=\"*\"/>"
	                       "<allow own=\"*\"/><deny send_destination=\"*\"/>"
	                       "<allow send_destination=\"org.freedesktop.DBus\"/>"
	                       "<allow send_destination=\""
	                    << dbus_name << "\" send_interface=\"" << dbus_name
	                    << "\" send_member=\"Echo\"/>"
	                       "<allow send_type=\"method_return\"/>"
	                       "<allow receive_sender=\"*\"/></policy></busconfig>\n";
	s.address = "unix:path=" + sock;
	s.daemon = fork();
	if (s.daemon == 0) {
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		std::string arg = "--config-file=" + conf;
		// Its notices (fd limits in a sandbox) are no part of the measurement.
		if (!freopen("/dev/null", "w", stderr))
			_exit(127);
		execlp("dbus-daemon", "dbus-daemon", arg.c_str(), "--nofork", "--nopidfile",
		       nullptr);
		_exit(127);
	}
	wait_socket(sock);
	chmod(sock.c_str(), 0777);
	s.server = dbus_server(s.address);
	return s;
}

void stop(pid_t server, pid_t daemon)
{
	for (pid_t pid : {server, daemon}) {
		if (pid <= 0)
			continue;
		kill(pid, SIGTERM);
		waitpid(pid, nullptr, 0);
	}
}

void print(const char *name, const result &r)
{
	printf("%-6s %10.0f calls/s   median %7.1f us   p99 %7.1f us   failures %d\n", name,
	       r.calls_per_s, r.median_us, r.p99_us, r.failures);
}

} // namespace

int main(int argc, char **argv)
{
	int calls = 20000;
	for (int i = 1; i < argc; i++) {
		if (!strcmp(argv[i], "--smoke"))
			calls = 200;
		else if (!strcmp(argv[i], "--calls") && i + 1 < argc)
			calls = atoi(argv[++i]);
	}
	int per_round = std::max(1, calls / rounds);
	char tmpl[] = "/tmp/bus-bench.XXXXXX";
	if (!mkdtemp(tmpl))
		return 1;
	std::string dir = tmpl;
	chmod(dir.c_str(), 0755);
	signal(SIGPIPE, SIG_IGN);
	vesk_side vs = start_vesk(dir);
	dbus_side ds = start_dbus(dir);
	std::vector<round_result> vr, dr;
	for (int i = 0; i < rounds; i++) {
		vr.push_back(as_caller(per_round, [&](int n) { return vesk_calls(vs.sock, n); }));
		dr.push_back(
		        as_caller(per_round, [&](int n) { return dbus_calls(ds.address, n); }));
	}
	stop(vs.server, vs.daemon);
	stop(ds.server, ds.daemon);
	std::string cleanup = "rm -rf " + dir;
	(void)!system(cleanup.c_str());
	result v = summarize(vr), d = summarize(dr);
	printf("Bus round trips: %d synchronous calls in %d alternating rounds, as %s, echo of "
	       "{text: 64 bytes, n: int32}; build %s\n",
	       per_round * rounds, rounds, caller_name().c_str(), BENCH_BUILD);
	print("D-Bus", d);
	print("veskd", v);
	if (d.calls_per_s > 0 && d.median_us > 0)
		printf("ratio veskd/D-Bus: %.2fx calls per second, %.2fx median latency\n",
		       v.calls_per_s / d.calls_per_s, v.median_us / d.median_us);
	return v.failures || d.failures ? 1 : 0;
}
