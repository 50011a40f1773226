#include "harness.h"

#include <crypt.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

wemp_test *current;

enum { E_TYPE, E_DATA, E_MAX };
const blobval_policy event_policy[E_MAX] = {{"type", BLOBVAL_TYPE_STRING},
                                            {"data", BLOBVAL_TYPE_TABLE}};

int m_event(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[E_MAX];
	blobval_parse(event_policy, E_MAX, tb, blob_data(msg), blob_len(msg));
	std::string e = tb[E_TYPE] ? blobval_get_string(tb[E_TYPE]) : "?";
	if (tb[E_DATA]) {
		const blobval_policy pkg[] = {{"package", BLOBVAL_TYPE_STRING}};
		blob_attr *p[1];
		blobval_parse(pkg, 1, p, blobval_data(tb[E_DATA]), blobval_len(tb[E_DATA]));
		if (p[0])
			e += std::string(" ") + blobval_get_string(p[0]);
	}
	if (current)
		current->events_push(e);
	return 0;
}

const vesk_method service_methods[] = {VESK_METHOD("event", m_event, event_policy)};
const vesk_object_type service_type = VESK_OBJECT_TYPE("service", service_methods);

struct pending_call {
	vesk_request req{};
	call_result *res;
	bool done = false;
};

void data_cb(vesk_request *req, int, blob_attr *msg)
{
	pending_call *c = container_of(req, pending_call, req);
	char *s = blobval_json_format(msg, true, -1);
	c->res->json = s ? s : "";
	free(s);
}

void complete_cb(vesk_request *req, int ret)
{
	pending_call *c = container_of(req, pending_call, req);
	c->res->status = ret;
	c->done = true;
}

} // namespace

void wemp_test::events_push(const std::string &e)
{
	events.push_back(e);
}

call_result::~call_result()
{
	json_object_put(obj);
}

call_result::call_result(call_result &&o) noexcept
    : status(o.status), json(std::move(o.json)), obj(o.obj)
{
	o.obj = nullptr;
}

json_object *call_result::get(const char *path) const
{
	json_object *cur = obj;
	std::string p = path;
	size_t start = 0;
	while (cur && start <= p.size()) {
		size_t dot = p.find('/', start);
		std::string part =
		        p.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
		if (json_object_is_type(cur, json_type_array))
			cur = json_object_array_get_idx(cur, (size_t)atoi(part.c_str()));
		else if (!json_object_object_get_ex(cur, part.c_str(), &cur))
			return nullptr;
		if (dot == std::string::npos)
			break;
		start = dot + 1;
	}
	return cur;
}

std::string call_result::str(const char *path) const
{
	json_object *o = get(path);
	if (!o)
		return "";
	if (json_object_is_type(o, json_type_string))
		return json_object_get_string(o);
	return json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
}

std::string hash_of(const char *password)
{
	crypt_data d{};
	const char *h = crypt_r(password, "$5$wempsalt$", &d);
	return h ? h : "";
}

void wemp_test::SetUp()
{
	current = this;
	char tmpl[] = "/tmp/wemp-test.XXXXXX";
	ASSERT_TRUE(mkdtemp(tmpl));
	dir = tmpl;
	for (const char *d : {"config", "save", "state", "acl", "plugins"})
		ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0);
	sock = path("bus.sock");
	ASSERT_EQ(mkdir(path("busacl").c_str(), 0755), 0);
	veskd = fork();
	ASSERT_GE(veskd, 0);
	if (veskd == 0) {
		execl(VESKD_PATH, "veskd", "-s", sock.c_str(), "-A", path("busacl").c_str(),
		      (char *)nullptr);
		_exit(127);
	}
	for (int i = 0; i < 200 && !cli; i++) {
		cli = vesk_connect(sock.c_str());
		if (!cli)
			usleep(10000);
	}
	ASSERT_TRUE(cli);
	ASSERT_EQ(sloop_init(), 0);
	vesk_add_sloop(cli);
	service_obj.name = "service";
	service_obj.type = &service_type;
	ASSERT_EQ(vesk_add_object(cli, &service_obj), 0);
}

void wemp_test::TearDown()
{
	if (started)
		wemp_stop();
	if (cli)
		vesk_free(cli);
	sloop_done();
	if (veskd > 0) {
		kill(veskd, SIGTERM);
		waitpid(veskd, nullptr, 0);
	}
	std::string cmd = "rm -rf '" + dir + "'";
	if (!dir.empty() && system(cmd.c_str()) != 0)
		ADD_FAILURE() << "cannot remove " << dir;
	current = nullptr;
}

void wemp_test::write(const std::string &rel, const std::string &text, int mode)
{
	std::string p = path(rel);
	std::ofstream(p) << text;
	chmod(p.c_str(), (mode_t)mode);
}

std::string wemp_test::read(const std::string &rel)
{
	std::ifstream in(path(rel));
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

void wemp_test::start(int exec_timeout)
{
	wemp_config cfg;
	cfg.confdir = path("config");
	cfg.default_savedir = path("save");
	cfg.statedir = path("state");
	cfg.acldir = path("acl");
	cfg.plugindir = path("plugins");
	cfg.rundir = path("run");
	cfg.shadow = path("shadow");
	cfg.resolv = path("resolv.conf");
	cfg.exec_timeout_s = exec_timeout;
	cfg.socket = sock.c_str();
	ASSERT_TRUE(wemp_start(cfg));
	started = true;
	ASSERT_TRUE(wemp_bus());
}

call_result wemp_test::call(const char *object, const char *method, const std::string &json)
{
	call_result res;
	uint32_t id;
	int r = vesk_lookup_id(cli, object, &id);
	if (r) {
		res.status = r;
		return res;
	}
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (blobval_add_json_from_string(&b, json.c_str()) < 0)
		ADD_FAILURE() << "bad JSON in a test: " << json;
	pending_call c;
	c.res = &res;
	r = vesk_invoke_async(cli, id, method, b.head, &c.req);
	blob_buf_free(&b);
	if (r) {
		res.status = r;
		return res;
	}
	c.req.data_cb = data_cb;
	c.req.complete_cb = complete_cb;
	vesk_complete_request_async(cli, &c.req);
	if (!spin_until([&] { return c.done; }, 20000)) {
		vesk_abort_request(cli, &c.req);
		ADD_FAILURE() << object << "." << method << " did not complete";
	}
	if (!res.json.empty())
		res.obj = json_tokener_parse(res.json.c_str());
	return res;
}

void wemp_test::spin(int ms)
{
	for (int i = 0; i < ms / 20; i++)
		sloop_run_timeout(20);
}

std::string wemp_test::login(const char *user, const char *password)
{
	std::string args =
	        std::string("{\"username\":\"") + user + "\",\"password\":\"" + password + "\"}";
	auto r = call("session", "login", args);
	EXPECT_EQ(r.status, 0) << user;
	return r.str("vesk_rpc_session");
}
