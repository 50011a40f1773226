// The bus across processes: a real veskd, publishers in child processes.
#include <libsarn/blobval_json.h>
#include <libvesk.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string json(const blob_attr *msg)
{
	char *s = blobval_json_format(msg, true, -1);
	std::string out = s ? s : "(null)";
	free(s);
	return out;
}

struct blob_msg {
	blob_buf b{};
	explicit blob_msg(const char *text = "{}")
	{
		blob_buf_init(&b, 0);
		blobval_add_json_from_string(&b, text);
	}
	~blob_msg()
	{
		blob_buf_free(&b);
	}
	blob_attr *head() const
	{
		return b.head;
	}
};

// --- the publisher that runs in a child process ---

vesk_context *srv_ctx;

struct deferred {
	vesk_request_data req;
	sloop_timeout t;
};

int m_echo(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	vesk_send_reply(ctx, req, msg);
	return 0;
}

const blobval_policy fail_policy[] = {{"code", BLOBVAL_TYPE_INT32}};

int m_fail(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[1];
	blobval_parse(fail_policy, 1, tb, blob_data(msg), blob_len(msg));
	return tb[0] ? int(blobval_get_u32(tb[0])) : VESK_STATUS_UNKNOWN_ERROR;
}

int m_multi(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	for (int i = 0; i < 3; i++) {
		blob_msg m(("{\"n\":" + std::to_string(i) + "}").c_str());
		vesk_send_reply(ctx, req, m.head());
	}
	return 0;
}

void defer_done(sloop_timeout *t)
{
	deferred *d = container_of(t, deferred, t);
	blob_msg m("{\"deferred\":true}");
	vesk_send_reply(srv_ctx, &d->req, m.head());
	vesk_complete_deferred_request(srv_ctx, &d->req, 0);
	delete d;
}

const blobval_policy defer_policy[] = {{"ms", BLOBVAL_TYPE_INT32}};

int m_defer(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	blob_attr *tb[1];
	blobval_parse(defer_policy, 1, tb, blob_data(msg), blob_len(msg));
	auto *d = new deferred{};
	vesk_defer_request(ctx, req, &d->req);
	d->t.cb = defer_done;
	sloop_timeout_set(&d->t, tb[0] ? int(blobval_get_u32(tb[0])) : 10);
	return 0;
}

int m_fd(vesk_context *, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	if (req->fd < 0)
		return VESK_STATUS_INVALID_ARGUMENT;
	ssize_t n = write(req->fd, "fd ok", 5);
	close(req->fd);
	req->fd = -1;
	return n == 5 ? 0 : VESK_STATUS_UNKNOWN_ERROR;
}

// Holds the owner's loop, as a slow method does.
int m_sleep(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[1];
	blobval_parse(defer_policy, 1, tb, blob_data(msg), blob_len(msg));
	usleep(useconds_t(tb[0] ? blobval_get_u32(tb[0]) : 10) * 1000);
	return 0;
}

int m_exit(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *)
{
	_exit(3); // the owner dies with the call in flight
}

vesk_object test_obj;

int m_notify(vesk_context *ctx, vesk_object *obj, vesk_request_data *, const char *, blob_attr *msg)
{
	return vesk_notify(ctx, obj, "ping", msg, -1);
}

const vesk_method test_methods[] = {
        VESK_METHOD_NOARG("echo", m_echo),     VESK_METHOD("fail", m_fail, fail_policy),
        VESK_METHOD_NOARG("multi", m_multi),   VESK_METHOD("defer", m_defer, defer_policy),
        VESK_METHOD_NOARG("fd", m_fd),         VESK_METHOD_NOARG("exit", m_exit),
        VESK_METHOD_NOARG("notify", m_notify), VESK_METHOD("sleep", m_sleep, defer_policy),
};
const vesk_object_type test_type = VESK_OBJECT_TYPE("test", test_methods);

void subscribed(vesk_context *ctx, vesk_object *obj)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	blobval_add_bool(&b, "active", obj->has_subscribers);
	vesk_send_event(ctx, "test.subscribed", b.head);
	blob_buf_free(&b);
}

// Publishes `name` from a child; returns its pid once the object exists.
pid_t start_publisher(const std::string &sock, const char *name)
{
	int ready[2];
	if (pipe(ready) < 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		close(ready[0]);
		// A loop of its own: the parent's epoll instance is shared after fork.
		sloop_done();
		sloop_init();
		srv_ctx = vesk_connect(sock.c_str());
		if (!srv_ctx)
			_exit(10);
		test_obj = vesk_object{};
		test_obj.name = name;
		test_obj.type = &test_type;
		test_obj.subscribe_cb = subscribed;
		if (vesk_add_object(srv_ctx, &test_obj))
			_exit(11);
		vesk_add_sloop(srv_ctx);
		(void)!write(ready[1], "r", 1);
		sloop_run();
		_exit(0);
	}
	close(ready[1]);
	char c;
	ssize_t n = read(ready[0], &c, 1);
	close(ready[0]);
	return n == 1 ? pid : -1;
}

// --- the daemon ---

struct daemon_proc {
	std::string dir, sock, acl;
	pid_t pid = -1;
	rlim_t nofile = 0; // descriptor limit, when not 0

	void start()
	{
		pid = fork();
		if (pid == 0) {
			// Ends with the test, also when the test dies.
			prctl(PR_SET_PDEATHSIG, SIGTERM);
			rlimit r = {nofile, nofile};
			if (nofile && setrlimit(RLIMIT_NOFILE, &r) < 0)
				_exit(126);
			execl(VESKD_PATH, "veskd", "-s", sock.c_str(), "-A", acl.c_str(), nullptr);
			_exit(127);
		}
		for (int i = 0; i < 500; i++) {
			if (vesk_context *c = vesk_connect(sock.c_str())) {
				vesk_free(c);
				return;
			}
			usleep(10000);
		}
	}
	void stop()
	{
		if (pid > 0) {
			kill(pid, SIGTERM);
			int st;
			waitpid(pid, &st, 0);
			EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0)
			        << "veskd ended badly: " << st;
			pid = -1;
		}
	}
};

struct bus_test : ::testing::Test {
	daemon_proc d;
	vesk_context *ctx = nullptr;
	std::vector<pid_t> children;

	void SetUp() override
	{
		char tmpl[] = "/tmp/vesk-test.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		chmod(tmpl, 0755);
		d.dir = tmpl;
		d.sock = d.dir + "/vesk.sock";
		d.acl = d.dir + "/acl";
		mkdir(d.acl.c_str(), 0755);
		write_acl();
		d.start();
		ASSERT_EQ(sloop_init(), 0);
		ctx = vesk_connect(d.sock.c_str());
		ASSERT_NE(ctx, nullptr);
		vesk_add_sloop(ctx);
	}

	virtual void write_acl()
	{
	}

	void TearDown() override
	{
		for (pid_t p : children) {
			kill(p, SIGKILL);
			waitpid(p, nullptr, 0);
		}
		vesk_free(ctx);
		sloop_done();
		d.stop();
		std::string cmd = "rm -rf " + d.dir;
		(void)!system(cmd.c_str());
	}

	pid_t publish(const char *name)
	{
		pid_t p = start_publisher(d.sock, name);
		EXPECT_GT(p, 0);
		children.push_back(p);
		return p;
	}

	uint32_t id_of(const char *name)
	{
		uint32_t id = 0;
		EXPECT_EQ(vesk_lookup_id(ctx, name, &id), 0) << name;
		return id;
	}
};

void collect(vesk_request *req, int, blob_attr *msg)
{
	static_cast<std::vector<std::string> *>(req->priv)->push_back(json(msg));
}

TEST_F(bus_test, call_statuses_and_replies)
{
	publish("test");
	uint32_t id = id_of("test");
	struct {
		const char *method, *args;
		int status;
		std::vector<std::string> replies;
	} cases[] = {
	        {"echo", "{\"a\":\"b\",\"n\":[1,2]}", 0, {"{\"a\":\"b\",\"n\":[1,2]}"}},
	        {"echo", "{}", 0, {"{}"}},
	        {"fail", "{\"code\":2}", 2, {}},
	        {"fail", "{\"code\":\"2\"}", 9, {}}, // wrong type: the slot stays empty
	        {"multi", "{}", 0, {"{\"n\":0}", "{\"n\":1}", "{\"n\":2}"}},
	        {"nosuch", "{}", 3, {}},
	};
	for (auto &c : cases) {
		blob_msg m(c.args);
		std::vector<std::string> got;
		EXPECT_EQ(vesk_invoke(ctx, id, c.method, m.head(), collect, &got, 5000), c.status)
		        << c.method << " " << c.args;
		EXPECT_EQ(got, c.replies) << c.method;
	}
	uint32_t none;
	EXPECT_EQ(vesk_lookup_id(ctx, "nope", &none), VESK_STATUS_NOT_FOUND);
	blob_msg m;
	EXPECT_EQ(vesk_invoke(ctx, 0xdead, "echo", m.head(), nullptr, nullptr, 1000),
	          VESK_STATUS_NOT_FOUND);
}

TEST_F(bus_test, lookup_lists_objects_with_signatures)
{
	publish("hostapd.wlan0");
	publish("hostapd.wlan1");
	publish("other");
	struct found {
		std::vector<std::string> paths;
		std::string sig;
	} f;
	auto cb = [](vesk_context *, vesk_object_data *o, void *p) {
		auto *f = static_cast<found *>(p);
		f->paths.push_back(o->path);
		f->sig = json(o->signature);
	};
	EXPECT_EQ(vesk_lookup(ctx, "hostapd.*", cb, &f), 0);
	EXPECT_EQ(f.paths, (std::vector<std::string>{"hostapd.wlan0", "hostapd.wlan1"}));
	EXPECT_NE(f.sig.find("\"fail\":{\"code\":5}"), std::string::npos) << f.sig;
	EXPECT_NE(f.sig.find("\"echo\":{}"), std::string::npos) << f.sig;
	f.paths.clear();
	EXPECT_EQ(vesk_lookup(ctx, nullptr, cb, &f), 0);
	EXPECT_EQ(f.paths.size(), 3u);
	// A name published twice is refused.
	vesk_object dup{};
	dup.name = "other";
	dup.type = &test_type;
	EXPECT_EQ(vesk_add_object(ctx, &dup), VESK_STATUS_INVALID_ARGUMENT);
}

struct async_call {
	vesk_request req;
	std::vector<std::string> replies;
	int status = -1;
	int completions = 0;
};

void async_data(vesk_request *req, int, blob_attr *msg)
{
	container_of(req, async_call, req)->replies.push_back(json(msg));
}

void async_done(vesk_request *req, int ret)
{
	auto *a = container_of(req, async_call, req);
	a->status = ret;
	a->completions++;
	sloop_end();
}

TEST_F(bus_test, async_deferred_abort_and_timeout)
{
	publish("test");
	uint32_t id = id_of("test");
	async_call a, aborted;
	blob_msg slow("{\"ms\":100}");
	ASSERT_EQ(vesk_invoke_async(ctx, id, "defer", slow.head(), &a.req), 0);
	a.req.data_cb = async_data;
	a.req.complete_cb = async_done;
	vesk_complete_request_async(ctx, &a.req);
	ASSERT_EQ(vesk_invoke_async(ctx, id, "defer", slow.head(), &aborted.req), 0);
	aborted.req.data_cb = async_data;
	aborted.req.complete_cb = async_done;
	vesk_abort_request(ctx, &aborted.req);
	// A synchronous call meanwhile does not swallow the async replies.
	blob_msg m("{\"x\":1}");
	std::vector<std::string> got;
	EXPECT_EQ(vesk_invoke(ctx, id, "echo", m.head(), collect, &got, 5000), 0);
	EXPECT_EQ(got, (std::vector<std::string>{"{\"x\":1}"}));
	sloop_run_timeout(5000);
	sloop_cancelled = false;
	EXPECT_EQ(a.status, 0);
	EXPECT_EQ(a.replies, (std::vector<std::string>{"{\"deferred\":true}"}));
	sloop_run_timeout(300);
	sloop_cancelled = false;
	EXPECT_EQ(a.completions, 1);
	EXPECT_EQ(aborted.completions, 0);
	EXPECT_TRUE(aborted.replies.empty());

	// Time-out: the late reply is dropped and the next call is unaffected.
	blob_msg slower("{\"ms\":400}");
	got.clear();
	EXPECT_EQ(vesk_invoke(ctx, id, "defer", slower.head(), collect, &got, 50),
	          VESK_STATUS_TIMEOUT);
	EXPECT_TRUE(got.empty());
	sloop_run_timeout(500);
	sloop_cancelled = false;
	EXPECT_EQ(vesk_invoke(ctx, id, "echo", m.head(), collect, &got, 5000), 0);
	EXPECT_EQ(got, (std::vector<std::string>{"{\"x\":1}"}));
}

TEST_F(bus_test, descriptor_travels_with_the_call)
{
	publish("test");
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	blob_msg m;
	EXPECT_EQ(vesk_invoke_fd(ctx, id_of("test"), "fd", m.head(), nullptr, nullptr, 5000, p[1]),
	          0);
	char buf[16] = {};
	EXPECT_EQ(read(p[0], buf, sizeof(buf)), 5);
	EXPECT_STREQ(buf, "fd ok");
	// Our copy was closed with the call: the pipe has no writer left.
	EXPECT_EQ(read(p[0], buf, sizeof(buf)), 0);
	close(p[0]);
	// Without a descriptor the handler refuses.
	EXPECT_EQ(vesk_invoke(ctx, id_of("test"), "fd", m.head(), nullptr, nullptr, 5000),
	          VESK_STATUS_INVALID_ARGUMENT);
}

struct watcher {
	vesk_subscriber sub;
	vesk_event_handler ev;
	std::vector<std::string> log;
};

watcher *the_watcher;

int on_notify(vesk_context *, vesk_object *, vesk_request_data *, const char *type, blob_attr *msg)
{
	the_watcher->log.push_back(std::string("notify ") + type + " " + json(msg));
	sloop_end();
	return 0;
}

void on_remove(vesk_context *, vesk_subscriber *, uint32_t id)
{
	the_watcher->log.push_back("removed");
	sloop_end();
}

void on_event(vesk_context *, vesk_event_handler *, const char *type, blob_attr *msg)
{
	std::string j = json(msg);
	// Ids differ per run; keep the path.
	size_t p = j.find("\"path\"");
	the_watcher->log.push_back(std::string("event ") + type + " " +
	                           (p != std::string::npos ? j.substr(p) : j));
	sloop_end();
}

void run_until(watcher &w, size_t n)
{
	for (int i = 0; i < 50 && w.log.size() < n; i++) {
		sloop_run_timeout(100);
		sloop_cancelled = false;
	}
}

TEST_F(bus_test, subscribers_notifications_and_events)
{
	watcher w{}; // the handler starts zeroed: registering twice adds a pattern
	the_watcher = &w;
	w.ev.cb = on_event;
	ASSERT_EQ(vesk_register_event_handler(ctx, &w.ev, "vesk.object.*"), 0);
	ASSERT_EQ(vesk_register_event_handler(ctx, &w.ev, "test.subscribed"), 0);
	pid_t pub = publish("net.iface");
	run_until(w, 1);
	ASSERT_EQ(w.log,
	          (std::vector<std::string>{"event vesk.object.add \"path\":\"net.iface\"}"}));

	w.sub.cb = on_notify;
	w.sub.remove_cb = on_remove;
	ASSERT_EQ(vesk_register_subscriber(ctx, &w.sub), 0);
	uint32_t id = id_of("net.iface");
	ASSERT_EQ(vesk_subscribe(ctx, &w.sub, id), 0);
	run_until(w, 2);
	EXPECT_EQ(w.log.back(), "event test.subscribed {\"active\":true}");

	blob_msg m("{\"up\":true}");
	EXPECT_EQ(vesk_invoke(ctx, id, "notify", m.head(), nullptr, nullptr, 5000), 0);
	run_until(w, 3);
	EXPECT_EQ(w.log.back(), "notify ping {\"up\":true}");

	// Our own events, through a wildcard; other names do not reach us.
	blob_msg e("{\"k\":\"v\"}");
	EXPECT_EQ(vesk_send_event(ctx, "unrelated", e.head()), 0);
	EXPECT_EQ(vesk_send_event(ctx, "test.subscribed", e.head()), 0);
	run_until(w, 4);
	EXPECT_EQ(w.log.back(), "event test.subscribed {\"k\":\"v\"}");

	EXPECT_EQ(vesk_unsubscribe(ctx, &w.sub, id), 0);
	run_until(w, 5);
	EXPECT_EQ(w.log.back(), "event test.subscribed {\"active\":false}");
	EXPECT_EQ(vesk_subscribe(ctx, &w.sub, id), 0);
	run_until(w, 6);

	// The publisher goes away: the subscriber and the listeners hear of it.
	kill(pub, SIGKILL);
	run_until(w, 8);
	ASSERT_EQ(w.log.size(), 8u);
	std::vector<std::string> tail(w.log.end() - 2, w.log.end());
	std::sort(tail.begin(), tail.end());
	EXPECT_EQ(tail, (std::vector<std::string>{
	                        "event vesk.object.remove \"path\":\"net.iface\"}", "removed"}));
	EXPECT_EQ(vesk_unregister_subscriber(ctx, &w.sub), 0);
	EXPECT_EQ(vesk_unregister_event_handler(ctx, &w.ev), 0);
}

TEST_F(bus_test, owner_killed_mid_call_answers_and_others_go_on)
{
	publish("doomed");
	publish("test");
	blob_msg m;
	std::vector<std::string> got;
	EXPECT_EQ(vesk_invoke(ctx, id_of("doomed"), "exit", m.head(), collect, &got, 10000),
	          VESK_STATUS_NO_DATA);
	uint32_t none;
	EXPECT_EQ(vesk_lookup_id(ctx, "doomed", &none), VESK_STATUS_NOT_FOUND);
	EXPECT_EQ(vesk_invoke(ctx, id_of("test"), "echo", m.head(), collect, &got, 5000), 0);

	// A caller that leaves while its call is deferred: the late answer
	// has nowhere to go, and the bus goes on.
	uint32_t id = id_of("test");
	pid_t caller = fork();
	if (caller == 0) {
		vesk_context *c = vesk_connect(d.sock.c_str());
		blob_msg slow("{\"ms\":200}");
		vesk_request req;
		if (c)
			vesk_invoke_async(c, id, "defer", slow.head(), &req);
		_exit(0); // the connection closes with the call open
	}
	// Signals cut usleep short; the loop waits out the time.
	sloop_run_timeout(400);
	sloop_cancelled = false;
	got.clear();
	EXPECT_EQ(vesk_invoke(ctx, id, "echo", m.head(), collect, &got, 5000), 0);
	EXPECT_EQ(got.size(), 1u);
}

TEST_F(bus_test, owner_that_stops_reading_gets_no_more_calls_than_its_queue_holds)
{
	publish("test");
	// A publisher that never reads again: its queue in the daemon fills.
	vesk_context *stuck = vesk_connect(d.sock.c_str());
	ASSERT_NE(stuck, nullptr);
	vesk_object obj{};
	obj.name = "stuck";
	obj.type = &test_type;
	ASSERT_EQ(vesk_add_object(stuck, &obj), 0);
	uint32_t id = id_of("stuck");
	std::string big(60000, 'x');
	blob_msg m(("{\"pad\":\"" + big + "\"}").c_str());
	const int n = 250;
	std::vector<async_call> calls(n);
	int done = 0;
	for (auto &c : calls) {
		ASSERT_EQ(vesk_invoke_async(ctx, id, "echo", m.head(), &c.req), 0);
		c.req.priv = &done;
		c.req.complete_cb = [](vesk_request *r, int ret) {
			container_of(r, async_call, req)->status = ret;
			++*static_cast<int *>(r->priv);
		};
	}
	// The bus serves everyone else as before; by the time it answered,
	// the calls beyond what may be in flight were refused.
	std::vector<std::string> got;
	blob_msg small;
	EXPECT_EQ(vesk_invoke(ctx, id_of("test"), "echo", small.head(), collect, &got, 5000), 0);
	sloop_run_timeout(200);
	sloop_cancelled = false;
	int refused = done;
	EXPECT_GT(refused, 0);
	EXPECT_LT(refused, n);
	for (auto &c : calls)
		EXPECT_TRUE(c.status == -1 || c.status == VESK_STATUS_UNKNOWN_ERROR) << c.status;
	// The rest waits for the owner; when it goes, they get their answer.
	vesk_free(stuck);
	for (int i = 0; i < 300 && done < n; i++)
		sloop_run_timeout(100);
	EXPECT_EQ(done, n);
	int unanswered = 0;
	for (auto &c : calls)
		unanswered += c.status == VESK_STATUS_NO_DATA;
	EXPECT_EQ(unanswered, n - refused);
}

// Clock ticks of CPU time that process `pid` used so far.
long cpu_ticks(pid_t pid)
{
	std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
	std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
	size_t p = stat.rfind(')');
	if (p == std::string::npos)
		return -1;
	// After the name: state, then fields 4 to 13, then utime and stime.
	std::istringstream rest(stat.substr(p + 2));
	std::string field;
	long utime = 0, stime = 0;
	for (int i = 3; i <= 15 && rest >> field; i++) {
		if (i == 14)
			utime = std::stol(field);
		if (i == 15)
			stime = std::stol(field);
	}
	return utime + stime;
}

int raw_connect(const std::string &path)
{
	int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un a{};
	a.sun_family = AF_UNIX;
	snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
	if (s >= 0 && connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) < 0) {
		close(s);
		s = -1;
	}
	return s;
}

TEST_F(bus_test, running_out_of_descriptors_pauses_accepting_instead_of_spinning)
{
	daemon_proc low;
	low.sock = d.dir + "/low.sock";
	low.acl = d.acl;
	low.nofile = 32;
	low.start();
	// More connections than descriptors: the rest wait in the backlog.
	std::vector<int> socks;
	for (int i = 0; i < 60; i++) {
		int s = raw_connect(low.sock);
		ASSERT_GE(s, 0) << i;
		socks.push_back(s);
	}
	usleep(300000);
	long before = cpu_ticks(low.pid);
	usleep(1000000);
	long used = cpu_ticks(low.pid) - before;
	ASSERT_GE(before, 0);
	// A daemon spinning on the readable socket would use the whole second.
	EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "veskd used " << used << " ticks idle";
	// Descriptors come back with the clients, and connecting works again.
	for (int s : socks)
		close(s);
	vesk_context *c = nullptr;
	for (int i = 0; i < 50 && !c; i++)
		c = vesk_connect(low.sock.c_str());
	ASSERT_NE(c, nullptr);
	uint32_t id;
	EXPECT_EQ(vesk_lookup_id(c, "nothing", &id), VESK_STATUS_NOT_FOUND);
	vesk_free(c);
	low.stop();
}

TEST_F(bus_test, reconnect_registers_objects_again)
{
	vesk_object obj{};
	obj.name = "mine";
	obj.type = &test_type;
	ASSERT_EQ(vesk_add_object(ctx, &obj), 0);
	bool lost = false;
	static bool *lost_flag;
	lost_flag = &lost;
	ctx->connection_lost = [](vesk_context *) { *lost_flag = true; };
	d.stop();
	for (int i = 0; i < 20 && !lost; i++)
		sloop_run_timeout(50);
	EXPECT_TRUE(lost);
	blob_msg m;
	EXPECT_EQ(vesk_invoke(ctx, 1, "echo", m.head(), nullptr, nullptr, 100),
	          VESK_STATUS_CONNECTION_FAILED);
	d.start();
	ASSERT_EQ(vesk_reconnect(ctx, nullptr), 0);
	EXPECT_TRUE(obj.registered);
	// Another client sees it and can call it; our loop answers.
	vesk_context *other = vesk_connect(d.sock.c_str());
	ASSERT_NE(other, nullptr);
	uint32_t id;
	ASSERT_EQ(vesk_lookup_id(other, "mine", &id), 0);
	EXPECT_EQ(id, obj.id);
	// The loop reaps children: learn the caller's exit through it.
	struct child_rec {
		sloop_process p;
		int status = -1;
	} child{};
	child.p.pid = fork();
	if (child.p.pid == 0) {
		blob_msg cm("{\"z\":1}");
		int ret = vesk_invoke(other, id, "echo", cm.head(), nullptr, nullptr, 5000);
		_exit(ret);
	}
	child.p.cb = [](sloop_process *p, int st) {
		container_of(p, child_rec, p)->status = st;
		sloop_end();
	};
	sloop_process_add(&child.p);
	for (int i = 0; i < 100 && child.status < 0; i++) {
		sloop_run_timeout(50);
		sloop_cancelled = false;
	}
	EXPECT_TRUE(WIFEXITED(child.status));
	EXPECT_EQ(WEXITSTATUS(child.status), 0);
	EXPECT_EQ(vesk_remove_object(ctx, &obj), 0);
	vesk_free(other);
}

struct acl_test : bus_test {
	void write_acl() override
	{
		std::ofstream f(d.acl + "/nobody.json");
		f << R"({"user": "nobody", "access": {"test": {"methods": ["echo", "mul*", "sleep"]}},
			 "publish": ["nobody.*"], "send": ["ok.*"], "listen": ["ok.*"]})";
		std::ofstream bad(d.acl + "/broken.json");
		bad << "{ not json";
	}

	int hold_fd = -1;
	~acl_test() override
	{
		release();
	}
	// Runs `fn` in a child as user nobody that keeps what it opened until
	// release(); returns the byte `fn` returned, -1 when none came.
	template <typename F> int hold_as_nobody(F fn)
	{
		int hold[2], done[2];
		if (pipe(hold) < 0)
			return -1;
		if (pipe(done) < 0) {
			close(hold[0]);
			close(hold[1]);
			return -1;
		}
		pid_t pid = fork();
		if (pid == 0) {
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			close(hold[1]);
			if (setgid(65534) < 0 || setuid(65534) < 0)
				_exit(120);
			unsigned char r = (unsigned char)fn();
			(void)!write(done[1], &r, 1);
			char ch;
			(void)!read(hold[0], &ch, 1); // keeps them until the parent is done
			_exit(0);
		}
		children.push_back(pid);
		close(hold[0]);
		close(done[1]);
		unsigned char r = 0;
		int got = read(done[0], &r, 1) == 1 ? r : -1;
		close(done[0]);
		hold_fd = hold[1];
		return got;
	}
	void release()
	{
		if (hold_fd >= 0)
			close(hold_fd);
		hold_fd = -1;
	}
};

// Runs `fn` in a child as user nobody; returns its exit code.
template <typename F> int as_nobody(F fn)
{
	pid_t pid = fork();
	if (pid == 0) {
		if (setgid(65534) < 0 || setuid(65534) < 0)
			_exit(120);
		_exit(fn());
	}
	int st;
	waitpid(pid, &st, 0);
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST_F(acl_test, non_root_gets_what_the_acl_grants)
{
	publish("test");
	std::string sock = d.sock;
	struct {
		const char *what;
		int (*fn)(vesk_context *);
		int expect;
	} cases[] = {
	        {"granted method",
	         [](vesk_context *c) {
		         uint32_t id;
		         vesk_lookup_id(c, "test", &id);
		         blob_msg m;
		         return vesk_invoke(c, id, "echo", m.head(), nullptr, nullptr, 5000);
	         },
	         0},
	        {"wildcard method",
	         [](vesk_context *c) {
		         uint32_t id;
		         vesk_lookup_id(c, "test", &id);
		         blob_msg m;
		         return vesk_invoke(c, id, "multi", m.head(), nullptr, nullptr, 5000);
	         },
	         0},
	        {"other method",
	         [](vesk_context *c) {
		         uint32_t id;
		         vesk_lookup_id(c, "test", &id);
		         blob_msg m("{\"code\":0}");
		         return vesk_invoke(c, id, "fail", m.head(), nullptr, nullptr, 5000);
	         },
	         6},
	        {"publish granted",
	         [](vesk_context *c) {
		         static vesk_object o{};
		         o.name = "nobody.x";
		         return vesk_add_object(c, &o);
	         },
	         0},
	        {"publish refused",
	         [](vesk_context *c) {
		         static vesk_object o{};
		         o.name = "system";
		         return vesk_add_object(c, &o);
	         },
	         6},
	        {"send granted",
	         [](vesk_context *c) {
		         blob_msg m;
		         return vesk_send_event(c, "ok.go", m.head());
	         },
	         0},
	        {"send refused",
	         [](vesk_context *c) {
		         blob_msg m;
		         return vesk_send_event(c, "config.change", m.head());
	         },
	         6},
	        {"lookup is open",
	         [](vesk_context *c) {
		         uint32_t id;
		         return vesk_lookup_id(c, "test", &id);
	         },
	         0},
	};
	for (auto &c : cases) {
		int got = as_nobody([&] {
			vesk_context *vc = vesk_connect(sock.c_str());
			return vc ? c.fn(vc) : 100;
		});
		EXPECT_EQ(got, c.expect) << c.what;
	}
	// Root is not bound by the ACL.
	blob_msg m("{\"code\":0}");
	EXPECT_EQ(vesk_invoke(ctx, id_of("test"), "fail", m.head(), nullptr, nullptr, 5000), 0);
}

struct event_log {
	vesk_event_handler ev;
	std::string names;
};

void log_event(vesk_context *, vesk_event_handler *ev, const char *type, blob_attr *)
{
	auto *l = container_of(ev, event_log, ev);
	l->names += std::string(type) + " ";
	if (!strcmp(type, "ok.end"))
		sloop_end();
}

TEST_F(acl_test, events_reach_other_users_only_as_far_as_they_may_listen)
{
	int ready[2], result[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(result), 0);
	std::string sock = d.sock;
	pid_t pid = fork();
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (setgid(65534) < 0 || setuid(65534) < 0)
			_exit(120);
		sloop_done();
		sloop_init();
		vesk_context *c = vesk_connect(sock.c_str());
		if (!c)
			_exit(100);
		vesk_add_sloop(c);
		static event_log l{};
		l.ev.cb = log_event;
		// Patterns for refused events register like any other.
		for (const char *p : {"*", "wps_credentials", "vesk.object.add"})
			if (vesk_register_event_handler(c, &l.ev, p))
				_exit(101);
		(void)!write(ready[1], "r", 1);
		sloop_run_timeout(10000);
		(void)!write(result[1], l.names.data(), l.names.size());
		_exit(0);
	}
	children.push_back(pid);
	close(ready[1]);
	close(result[1]);
	char ch;
	ASSERT_EQ(read(ready[0], &ch, 1), 1);
	event_log root{};
	root.ev.cb = log_event;
	ASSERT_EQ(vesk_register_event_handler(ctx, &root.ev, "*"), 0);
	publish("late"); // vesk.object.add, which nobody may not hear of
	blob_msg key("{\"key\":\"secret\"}");
	for (const char *e : {"wps_credentials", "ok.go", "config.change", "ok.end"})
		EXPECT_EQ(vesk_send_event(ctx, e, key.head()), 0) << e;
	std::string got;
	char buf[256];
	for (ssize_t n; (n = read(result[0], buf, sizeof(buf))) > 0;)
		got.append(buf, size_t(n));
	close(ready[0]);
	close(result[0]);
	EXPECT_EQ(got, "ok.go ok.end ");
	// Root hears everything.
	sloop_run_timeout(5000);
	sloop_cancelled = false;
	EXPECT_EQ(root.names, "vesk.object.add wps_credentials ok.go config.change ok.end ");
	vesk_unregister_event_handler(ctx, &root.ev);
}

// Outcomes of a batch of calls, as bits: 1 all answered, 2 some refused,
// 4 some succeeded, 8 some failed otherwise (the owner went away).
struct flood {
	std::vector<async_call> calls;
	int pending = 0, bits = 0;
};

int run_flood(const std::string &sock, int n, size_t pad, int ms)
{
	sloop_done();
	sloop_init();
	vesk_context *c = vesk_connect(sock.c_str());
	if (!c)
		return 100;
	vesk_add_sloop(c);
	uint32_t id;
	if (vesk_lookup_id(c, "test", &id))
		return 101;
	blob_msg m(("{\"ms\":" + std::to_string(ms) + ",\"pad\":\"" + std::string(pad, 'x') + "\"}")
	                   .c_str());
	static flood f;
	f.calls = std::vector<async_call>(size_t(n));
	f.pending = n;
	for (auto &a : f.calls) {
		if (vesk_invoke_async(c, id, "sleep", m.head(), &a.req))
			return 102;
		a.req.complete_cb = [](vesk_request *, int ret) {
			f.bits |= ret == VESK_STATUS_OK              ? 4
			          : ret == VESK_STATUS_UNKNOWN_ERROR ? 2
			                                             : 8;
			if (--f.pending == 0)
				sloop_end();
		};
	}
	sloop_run_timeout(30000);
	return f.bits | (f.pending == 0 ? 1 : 0);
}

TEST_F(acl_test, flooding_a_slow_method_refuses_the_caller_and_keeps_the_owner)
{
	pid_t owner = publish("test");
	uint32_t id = id_of("test");
	std::string sock = d.sock;
	// Megabyte calls to a method that holds its owner: more than the
	// owner's queue in the daemon takes.
	EXPECT_EQ(as_nobody([&] { return run_flood(sock, 30, 900000, 100); }), 1 | 2 | 4);
	EXPECT_EQ(waitpid(owner, nullptr, WNOHANG), 0);
	EXPECT_EQ(id_of("test"), id);
	blob_msg m;
	EXPECT_EQ(vesk_invoke(ctx, id, "echo", m.head(), nullptr, nullptr, 5000), 0);
	// With the calls answered, the same caller is served again.
	EXPECT_EQ(as_nobody([&] { return run_flood(sock, 2, 1000, 1); }), 1 | 4);
}

TEST_F(acl_test, one_user_cannot_take_every_connection)
{
	std::string sock = d.sock;
	int n = hold_as_nobody([&] {
		int opened = 0;
		while (opened < 200 && vesk_connect(sock.c_str()))
			opened++;
		return opened;
	});
	EXPECT_EQ(n, 64);
	// Root, and so the system's daemons, still get in.
	std::vector<vesk_context *> mine;
	for (int i = 0; i < 80; i++) {
		vesk_context *c = vesk_connect(d.sock.c_str());
		EXPECT_NE(c, nullptr) << i;
		if (c)
			mine.push_back(c);
	}
	uint32_t id;
	EXPECT_EQ(vesk_lookup_id(mine.back(), "none", &id), VESK_STATUS_NOT_FOUND);
	for (auto *c : mine)
		vesk_free(c);
	release();
}

// Resident memory of process `pid` in KiB.
long rss_kib(pid_t pid)
{
	std::ifstream f("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(f, line))
		if (line.rfind("VmRSS:", 0) == 0)
			return std::stol(line.substr(6));
	return -1;
}

// Opens `n` connections that each send the start of a frame claiming
// about 1 MB and then as much of it as the daemon reads, short of the end.
int send_partial_frames(const std::string &sock, int n)
{
	constexpr size_t body = 1000000, upto = 990000;
	std::vector<int> fds;
	std::vector<size_t> sent;
	for (int i = 0; i < n; i++) {
		int s = raw_connect(sock);
		if (s < 0)
			return 100;
		fcntl(s, F_SETFL, O_NONBLOCK);
		fds.push_back(s);
		sent.push_back(0);
	}
	std::vector<uint8_t> data(upto, 0);
	data[1] = 4; // a call
	uint32_t be = htonl(uint32_t(body));
	memcpy(&data[8], &be, 4); // after the 8-byte message header
	// Until the daemon takes no more for a while.
	for (int idle = 0; idle < 20;) {
		bool moved = false;
		for (size_t i = 0; i < fds.size(); i++) {
			if (sent[i] == upto)
				continue;
			ssize_t w = write(fds[i], data.data() + sent[i],
			                  std::min<size_t>(65536, upto - sent[i]));
			if (w > 0) {
				sent[i] += size_t(w);
				moved = true;
			}
		}
		idle = moved ? 0 : idle + 1;
		usleep(10000);
	}
	return 0;
}

TEST_F(acl_test, partial_frames_hold_no_more_memory_than_the_user_may)
{
	publish("test");
	long before = rss_kib(d.pid);
	ASSERT_GT(before, 0);
	std::string sock = d.sock;
	int r = hold_as_nobody([&] { return send_partial_frames(sock, 64); });
	ASSERT_GE(r, 0);
	EXPECT_EQ(r, 0);
	// 64 nearly whole frames would be 63 MB; the user may hold 8 MiB.
	long grown = rss_kib(d.pid) - before;
	EXPECT_LT(grown, 24 * 1024) << "veskd grew by " << grown << " KiB";
	// Root is served meanwhile.
	blob_msg m;
	EXPECT_EQ(vesk_invoke(ctx, id_of("test"), "echo", m.head(), nullptr, nullptr, 5000), 0);
	release();
}

TEST_F(acl_test, hangup_reads_the_acl_files_again)
{
	publish("test");
	std::string sock = d.sock;
	auto call_fail = [&] {
		return as_nobody([&] {
			vesk_context *c = vesk_connect(sock.c_str());
			uint32_t id;
			if (!c || vesk_lookup_id(c, "test", &id))
				return 100;
			blob_msg m("{\"code\":0}");
			return vesk_invoke(c, id, "fail", m.head(), nullptr, nullptr, 5000);
		});
	};
	ASSERT_EQ(call_fail(), VESK_STATUS_PERMISSION_DENIED);
	{
		std::ofstream f(d.acl + "/more.json");
		f << R"({"user": "nobody", "access": {"test": {"methods": ["fail"]}}})";
	}
	kill(d.pid, SIGHUP);
	int got = -1;
	for (int i = 0; i < 100 && (got = call_fail()) != 0; i++)
		usleep(20000);
	EXPECT_EQ(got, 0);
	// Clients and objects outlive the reload.
	blob_msg m;
	EXPECT_EQ(vesk_invoke(ctx, id_of("test"), "echo", m.head(), nullptr, nullptr, 5000), 0);
	EXPECT_EQ(waitpid(d.pid, nullptr, WNOHANG), 0);
}

TEST_F(bus_test, terminating_signals_end_cleanly_and_remove_the_socket)
{
	for (int sig : {SIGTERM, SIGINT}) {
		daemon_proc other;
		other.sock = d.dir + "/other.sock";
		other.acl = d.acl;
		other.start();
		vesk_context *c = vesk_connect(other.sock.c_str());
		ASSERT_NE(c, nullptr);
		kill(other.pid, sig);
		int st;
		ASSERT_EQ(waitpid(other.pid, &st, 0), other.pid);
		EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << sig << ": " << st;
		EXPECT_NE(access(other.sock.c_str(), F_OK), 0) << sig;
		vesk_free(c);
	}
}

TEST(vesk_strerror, texts)
{
	EXPECT_STREQ(vesk_strerror(0), "Success");
	EXPECT_STREQ(vesk_strerror(6), "Permission denied");
	EXPECT_STREQ(vesk_strerror(10), "Connection failed");
	EXPECT_STREQ(vesk_strerror(11), "Unknown error: 11");
	EXPECT_STREQ(vesk_strerror(-1), "Unknown error: -1");
}

TEST(vesk_connect, fails_cleanly_without_a_daemon)
{
	errno = 0;
	EXPECT_EQ(vesk_connect("/nonexistent/vesk.sock"), nullptr);
	EXPECT_NE(errno, 0);
}

} // namespace
