// Round trips through the bus: a client calls an echo method of another
// process, synchronously, N times; the same with dbus-daemon and libdbus.
// Prints calls per second, median and 99th percentile latency, and the
// ratios of veskd to D-Bus.
#include <libvesk.h>

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
const int payload_n = 42;

struct result {
	double calls_per_s;
	double median_us;
	double p99_us;
	int failures;
};

result summarize(std::vector<double> &lat_us, double total_s, int failures)
{
	std::sort(lat_us.begin(), lat_us.end());
	result r{};
	r.calls_per_s = double(lat_us.size()) / total_s;
	r.median_us = lat_us.empty() ? 0 : lat_us[lat_us.size() / 2];
	r.p99_us = lat_us.empty() ? 0 : lat_us[lat_us.size() * 99 / 100];
	r.failures = failures;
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

// --- veskd ---

int vesk_echo(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *,
              blob_attr *msg)
{
	vesk_send_reply(ctx, req, msg);
	return 0;
}

const blobval_policy echo_policy[] = {{"text", BLOBVAL_TYPE_STRING}, {"n", BLOBVAL_TYPE_INT32}};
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

void count_reply(vesk_request *req, int, blob_attr *)
{
	++*static_cast<int *>(req->priv);
}

result run_vesk(const std::string &dir, int calls)
{
	std::string sock = dir + "/vesk.sock", acl = dir + "/acl";
	mkdir(acl.c_str(), 0755);
	pid_t daemon = fork();
	if (daemon == 0) {
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		execl(VESKD_PATH, "veskd", "-s", sock.c_str(), "-A", acl.c_str(), nullptr);
		_exit(127);
	}
	wait_socket(sock);
	pid_t server = vesk_server(sock);
	vesk_context *ctx = nullptr;
	uint32_t id = 0;
	for (int i = 0; i < 500; i++) {
		if (!ctx)
			ctx = vesk_connect(sock.c_str());
		if (ctx && vesk_lookup_id(ctx, "bench", &id) == 0)
			break;
		usleep(10000);
	}
	blob_buf b{};
	blob_buf_init(&b, 0);
	blobval_add_string(&b, "text", payload_text.c_str());
	blobval_add_u32(&b, "n", payload_n);
	std::vector<double> lat;
	lat.reserve(size_t(calls));
	int failures = 0;
	for (int i = 0; i < 100; i++) {
		int got = 0;
		vesk_invoke(ctx, id, "echo", b.head, count_reply, &got, 5000);
	}
	auto start = clock_type::now();
	for (int i = 0; i < calls; i++) {
		int got = 0;
		auto t0 = clock_type::now();
		int ret = vesk_invoke(ctx, id, "echo", b.head, count_reply, &got, 5000);
		auto t1 = clock_type::now();
		if (ret || got != 1)
			failures++;
		lat.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
	}
	double total = std::chrono::duration<double>(clock_type::now() - start).count();
	blob_buf_free(&b);
	vesk_free(ctx);
	kill(server, SIGTERM);
	waitpid(server, nullptr, 0);
	kill(daemon, SIGTERM);
	waitpid(daemon, nullptr, 0);
	return summarize(lat, total, failures);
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

result run_dbus(const std::string &dir, int calls)
{
	std::string sock = dir + "/dbus.sock", conf = dir + "/dbus.conf";
	std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
	                       "Configuration 1.0//EN\"\n"
	                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
	                       "<busconfig><type>session</type><listen>unix:path="
	                    << sock
	                    << "</listen><auth>EXTERNAL</auth>"
	                       "<policy context=\"default\"><allow send_destination=\"*\"/>"
	                       "<allow receive_sender=\"*\"/><allow own=\"*\"/><allow user=\"*\"/>"
	                       "</policy></busconfig>\n";
	std::string address = "unix:path=" + sock;
	pid_t daemon = fork();
	if (daemon == 0) {
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		std::string arg = "--config-file=" + conf;
		// Its notices (fd limits in a sandbox) are no part of the measurement.
		freopen("/dev/null", "w", stderr);
		execlp("dbus-daemon", "dbus-daemon", arg.c_str(), "--nofork", "--nopidfile",
		       nullptr);
		_exit(127);
	}
	wait_socket(sock);
	pid_t server = dbus_server(address);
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
	const char *text = payload_text.c_str();
	dbus_int32_t n = payload_n;
	auto call = [&]() {
		DBusMessage *msg =
		        dbus_message_new_method_call(dbus_name, "/bench", dbus_name, "Echo");
		dbus_message_append_args(msg, DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32, &n,
		                         DBUS_TYPE_INVALID);
		DBusError e;
		dbus_error_init(&e);
		DBusMessage *reply = dbus_connection_send_with_reply_and_block(conn, msg, 5000, &e);
		dbus_message_unref(msg);
		bool ok = reply != nullptr;
		if (reply)
			dbus_message_unref(reply);
		dbus_error_free(&e);
		return ok;
	};
	std::vector<double> lat;
	lat.reserve(size_t(calls));
	int failures = 0;
	for (int i = 0; i < 100 && conn; i++)
		call();
	auto start = clock_type::now();
	for (int i = 0; i < calls && conn; i++) {
		auto t0 = clock_type::now();
		if (!call())
			failures++;
		auto t1 = clock_type::now();
		lat.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
	}
	double total = std::chrono::duration<double>(clock_type::now() - start).count();
	if (conn) {
		dbus_connection_close(conn);
		dbus_connection_unref(conn);
	} else {
		failures = calls;
	}
	kill(server, SIGTERM);
	waitpid(server, nullptr, 0);
	kill(daemon, SIGTERM);
	waitpid(daemon, nullptr, 0);
	return summarize(lat, total, failures);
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
	char tmpl[] = "/tmp/bus-bench.XXXXXX";
	if (!mkdtemp(tmpl))
		return 1;
	std::string dir = tmpl;
	signal(SIGPIPE, SIG_IGN);
	result v = run_vesk(dir, calls);
	result d = run_dbus(dir, calls);
	std::string cleanup = "rm -rf " + dir;
	(void)!system(cleanup.c_str());
	printf("Bus round trips: %d synchronous calls, echo of {text: 64 bytes, n: int32}\n",
	       calls);
	print("veskd", v);
	print("D-Bus", d);
	if (d.calls_per_s > 0 && v.median_us > 0)
		printf("ratio veskd/D-Bus: %.2fx calls per second, %.2fx median latency\n",
		       v.calls_per_s / d.calls_per_s, v.median_us / d.median_us);
	return v.failures || d.failures ? 1 : 0;
}
