// Exec plug-ins: every program in the plug-in directory tells with `list`
// which methods it has ({method: {argument: example}}) and is published
// under its file name; each call runs it with `call <method>`, the
// arguments as one JSON object on standard input, and replies with the
// JSON object it prints.
//
// A call without `vesk_rpc_session` is treated as one of the
// unauthenticated session: only what the `unauthenticated` groups grant
// runs, and the program is handed the all-zero session.
#include "wemp.h"

#include <libsarn/blobval.h>
#include <libsarn/blobval_json.h>
#include <libsarn/container_of.h>
#include <libsarn/runqueue.h>
#include <libsarn/slog.h>
#include <libvesk.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <list>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Replies beyond this are no reply the bus could carry.
const size_t max_output = 8u << 20;
const int max_running = 8;

struct plugin {
	std::string name, path, type_name;
	std::deque<std::string> strings; // names the tables below point into
	std::vector<std::vector<blobval_policy>> policies;
	std::vector<vesk_method> methods;
	vesk_object_type type{};
	vesk_object obj{};
	bool ready = false, published = false;
};

struct plugin_run {
	runqueue_process proc{};
	sloop_fd out{};
	std::string output;
	bool overflow = false;
	plugin *pl = nullptr;
	bool listing = false;
	std::string method;
	int stdin_fd = -1;
	vesk_request_data req{};
};

runqueue queue;
bool queue_ready;
std::list<std::unique_ptr<plugin>> plugins;
std::list<plugin_run *> runs;
vesk_context *bus;

int plugin_call(vesk_context *ctx, vesk_object *obj, vesk_request_data *req, const char *method,
                blob_attr *msg);

void read_output(plugin_run *r)
{
	char buf[4096];
	for (;;) {
		ssize_t n = read(r->out.fd, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
				sloop_fd_delete(&r->out);
				close(r->out.fd);
				r->out.fd = -1;
			}
			return;
		}
		if (r->output.size() + (size_t)n > max_output)
			r->overflow = true;
		else
			r->output.append(buf, (size_t)n);
	}
}

void out_cb(sloop_fd *u, unsigned int)
{
	read_output(container_of(u, plugin_run, out));
}

int child_setup(void *priv)
{
	plugin_run *r = (plugin_run *)priv;
	if (r->stdin_fd >= 0 && dup2(r->stdin_fd, 0) < 0)
		return 1;
	return 0;
}

void run_cb(runqueue *, runqueue_task *t)
{
	plugin_run *r = container_of(container_of(t, runqueue_process, task), plugin_run, proc);
	int pipefd[2];
	if (pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) < 0) {
		runqueue_task_complete(t);
		return;
	}
	r->out.fd = pipefd[0];
	r->out.cb = out_cb;
	sloop_fd_add(&r->out, SLOOP_READ);
	const char *argv_list[] = {r->pl->path.c_str(), "list", nullptr};
	const char *argv_call[] = {r->pl->path.c_str(), "call", r->method.c_str(), nullptr};
	runqueue_command cmd = RUNQUEUE_COMMAND_INIT;
	cmd.argv = (char *const *)(r->listing ? argv_list : argv_call);
	cmd.out_fd = pipefd[1];
	cmd.err_fd = STDERR_FILENO;
	cmd.child_setup = child_setup;
	cmd.priv = r;
	runqueue_process_start(&r->proc, &cmd);
	close(pipefd[1]);
}

// The output as one JSON object, or the status that says why not.
int parse_output(const std::string &out, json_object **obj)
{
	*obj = nullptr;
	size_t start = out.find_first_not_of(" \t\r\n");
	if (start == std::string::npos)
		return VESK_STATUS_NO_DATA;
	json_tokener *tok = json_tokener_new();
	if (!tok)
		return VESK_STATUS_UNKNOWN_ERROR;
	json_object *o = json_tokener_parse_ex(tok, out.data() + start, (int)(out.size() - start));
	size_t used = start + (size_t)json_tokener_get_parse_end(tok);
	bool ok = o && json_tokener_get_error(tok) == json_tokener_success &&
	          json_object_is_type(o, json_type_object) &&
	          out.find_first_not_of(" \t\r\n", used) == std::string::npos;
	json_tokener_free(tok);
	if (!ok) {
		json_object_put(o);
		return VESK_STATUS_INVALID_ARGUMENT;
	}
	*obj = o;
	return VESK_STATUS_OK;
}

int arg_type(json_object *example)
{
	switch (json_object_get_type(example)) {
	case json_type_string:
		return BLOBVAL_TYPE_STRING;
	case json_type_boolean:
		return BLOBVAL_TYPE_BOOL;
	case json_type_int:
	case json_type_double:
		if (json_object_is_type(example, json_type_int)) {
			int64_t v = json_object_get_int64(example);
			if (v == 8)
				return BLOBVAL_TYPE_INT8;
			if (v == 16)
				return BLOBVAL_TYPE_INT16;
			if (v == 64)
				return BLOBVAL_TYPE_INT64;
		}
		return BLOBVAL_TYPE_INT32;
	case json_type_object:
		return BLOBVAL_TYPE_TABLE;
	case json_type_array:
		return BLOBVAL_TYPE_ARRAY;
	default:
		return BLOBVAL_TYPE_UNSPEC;
	}
}

void publish(plugin *pl)
{
	if (!bus || !pl->ready || pl->published)
		return;
	pl->obj = vesk_object{};
	pl->obj.name = pl->name.c_str();
	pl->obj.type = &pl->type;
	if (vesk_add_object(bus, &pl->obj) == VESK_STATUS_OK)
		pl->published = true;
	else
		SLOG_ERR("cannot publish the plug-in %s", pl->name.c_str());
}

void take_list(plugin *pl, json_object *o)
{
	json_object_object_foreach(o, method, args)
	{
		std::vector<blobval_policy> pol;
		pl->strings.push_back(method);
		const char *mname = pl->strings.back().c_str();
		if (json_object_is_type(args, json_type_object)) {
			json_object_object_foreach(args, arg, example)
			{
				if (!strcmp(arg, "vesk_rpc_session"))
					continue;
				pl->strings.push_back(arg);
				pol.push_back({pl->strings.back().c_str(), arg_type(example)});
			}
		}
		pol.push_back({"vesk_rpc_session", BLOBVAL_TYPE_STRING});
		pl->policies.push_back(std::move(pol));
		vesk_method m{};
		m.name = mname;
		m.handler = plugin_call;
		pl->methods.push_back(m);
	}
	for (size_t i = 0; i < pl->methods.size(); i++) {
		pl->methods[i].policy = pl->policies[i].data();
		pl->methods[i].n_policy = (int)pl->policies[i].size();
	}
	pl->type_name = "yuvo-rpc-plugin-" + pl->name;
	pl->type.name = pl->type_name.c_str();
	pl->type.methods = pl->methods.data();
	pl->type.n_methods = (int)pl->methods.size();
	pl->ready = true;
	publish(pl);
}

void finish_call(plugin_run *r, int status, json_object *o)
{
	if (!bus)
		return;
	if (o) {
		blob_buf b{};
		blob_buf_init(&b, 0);
		if (blobval_add_object(&b, o) == 0)
			vesk_send_reply(bus, &r->req, b.head);
		else
			status = VESK_STATUS_INVALID_ARGUMENT;
		blob_buf_free(&b);
	}
	vesk_complete_deferred_request(bus, &r->req, status);
}

void complete_cb(runqueue *, runqueue_task *t)
{
	plugin_run *r = container_of(container_of(t, runqueue_process, task), plugin_run, proc);
	if (r->out.fd >= 0)
		read_output(r);
	if (r->out.fd >= 0) {
		sloop_fd_delete(&r->out);
		close(r->out.fd);
	}
	if (r->stdin_fd >= 0)
		close(r->stdin_fd);
	json_object *o = nullptr;
	int status;
	if (t->cancelled || t->killed)
		status = VESK_STATUS_TIMEOUT;
	else if (r->overflow)
		status = VESK_STATUS_INVALID_ARGUMENT;
	else
		status = parse_output(r->output, &o);
	if (r->listing) {
		if (o)
			take_list(r->pl, o);
		else
			SLOG_WARN("plug-in %s lists no methods", r->pl->path.c_str());
	} else {
		finish_call(r, status, o);
	}
	json_object_put(o);
	runs.remove(r);
	delete r;
}

const runqueue_task_type run_type = {
        "plugin",
        run_cb,
        runqueue_process_kill_cb, // over time: no second chance
        runqueue_process_kill_cb,
};

plugin_run *queue_run(plugin *pl, bool listing)
{
	auto *r = new plugin_run;
	r->pl = pl;
	r->listing = listing;
	r->out.fd = -1;
	r->proc.task.type = &run_type;
	r->proc.task.run_timeout = wemp_cfg.exec_timeout_s * 1000;
	r->proc.task.complete = complete_cb;
	runs.push_back(r);
	return r;
}

// The call's arguments for the program's standard input, in a file of
// their own so that any size goes through without a writer in the loop.
int input_fd(const std::string &text)
{
	int fd = memfd_create("wemp-call", MFD_CLOEXEC);
	if (fd < 0) {
		char tmpl[] = "/tmp/wemp-call.XXXXXX";
		fd = mkostemp(tmpl, O_CLOEXEC);
		if (fd < 0)
			return -1;
		unlink(tmpl);
	}
	size_t off = 0;
	while (off < text.size()) {
		ssize_t n = write(fd, text.data() + off, text.size() - off);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			close(fd);
			return -1;
		}
		off += (size_t)n;
	}
	if (lseek(fd, 0, SEEK_SET) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

const blobval_policy session_policy[] = {{"vesk_rpc_session", BLOBVAL_TYPE_STRING}};

int plugin_call(vesk_context *ctx, vesk_object *obj, vesk_request_data *req, const char *method,
                blob_attr *msg)
{
	plugin *pl = container_of(obj, plugin, obj);
	blob_attr *tb[1];
	blobval_parse(session_policy, 1, tb, blob_data(msg), blob_len(msg));
	session *s = tb[0] ? session_find(blobval_get_string(tb[0])) : session_zero();
	if (!s || !session_access(s, "vesk", pl->name.c_str(), method))
		return VESK_STATUS_PERMISSION_DENIED;
	blob_buf b{};
	blob_buf_init(&b, 0);
	blob_attr *a;
	size_t rem;
	blobval_for_each_attr(a, msg, rem) if (strcmp(blobval_name(a), "vesk_rpc_session") != 0)
	        blobval_add_blob(&b, a);
	blobval_add_string(&b, "vesk_rpc_session", s->id.c_str());
	char *json = blobval_json_format(b.head, true, -1);
	blob_buf_free(&b);
	if (!json)
		return VESK_STATUS_UNKNOWN_ERROR;
	int fd = input_fd(json);
	free(json);
	if (fd < 0)
		return VESK_STATUS_UNKNOWN_ERROR;
	plugin_run *r = queue_run(pl, false);
	r->method = method;
	r->stdin_fd = fd;
	vesk_defer_request(ctx, req, &r->req);
	runqueue_task_add(&queue, &r->proc.task);
	return VESK_STATUS_OK;
}

} // namespace

void plugins_start(vesk_context *ctx)
{
	bus = ctx;
	if (!plugins.empty()) {
		for (auto &pl : plugins)
			publish(pl.get());
		return;
	}
	if (!queue_ready) {
		runqueue_init(&queue);
		queue.max_running = max_running;
		queue_ready = true;
	}
	DIR *d = opendir(wemp_cfg.plugindir.c_str());
	if (!d)
		return;
	std::vector<std::string> names;
	while (dirent *e = readdir(d)) {
		if (e->d_name[0] == '.')
			continue;
		std::string path = wemp_cfg.plugindir + "/" + e->d_name;
		struct stat st;
		if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
		    access(path.c_str(), X_OK) == 0)
			names.push_back(e->d_name);
	}
	closedir(d);
	std::sort(names.begin(), names.end());
	for (const auto &n : names) {
		auto pl = std::make_unique<plugin>();
		pl->name = n;
		pl->path = wemp_cfg.plugindir + "/" + n;
		plugin *p = pl.get();
		plugins.push_back(std::move(pl));
		plugin_run *r = queue_run(p, true);
		runqueue_task_add(&queue, &r->proc.task);
	}
}

void plugins_done()
{
	for (auto &pl : plugins)
		if (pl->published && bus)
			vesk_remove_object(bus, &pl->obj);
	bus = nullptr;
	if (queue_ready) {
		// Waiting runs are dropped at once, running ones end when their
		// killed child is reaped.
		runqueue_kill(&queue);
		for (int i = 0; i < 500 && !runs.empty(); i++)
			sloop_run_timeout(10);
	}
	plugins.clear();
}
