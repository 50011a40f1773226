// CGI scripts below the CGI prefix: one child per request from a queue of
// a few at a time, the body fed to its standard input, its reply head
// checked and turned into ours, its output relayed, a time-out that ends
// its whole process group.
#include "sorvex.h"

#include <libsarn/slog.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

runqueue queue;
bool queue_ready;
// The standard input of every script that gets no body: held open, so
// such a script costs no pipe.
int dev_null = -1;

struct cgi_job {
	runqueue_process proc{};
	conn *c = nullptr;
	std::string script;
	std::vector<std::string> env;
	std::vector<char *> envp;
	int in_fd = -1, out_fd = -1;
	sloop_fd in_watch{}, out_watch{};
	sloop_timeout settle{};
	std::string inbuf;
	std::string head;
	bool head_done = false, exited = false, out_eof = false, failed = false, aborted = false;
	bool out_paused = false; // the client has enough queued: see drained_cb
};

void settle_cb(sloop_timeout *t);

void close_fd(sloop_fd &w, int &fd)
{
	if (fd < 0)
		return;
	sloop_fd_delete(&w);
	close(fd);
	fd = -1;
}

void job_free(cgi_job *j)
{
	close_fd(j->in_watch, j->in_fd);
	close_fd(j->out_watch, j->out_fd);
	sloop_timeout_cancel(&j->settle);
	delete j;
}

// Looks at the job from the loop, never from inside the queue's or a
// stream's callback that may still use it.
void settle_soon(cgi_job *j)
{
	sloop_timeout_set(&j->settle, 0);
}

void feed(cgi_job *j)
{
	if (j->in_fd < 0)
		return;
	for (;;) {
		if (j->inbuf.empty() && j->c) {
			char buf[16384];
			size_t n = conn_take_body(j->c, buf, sizeof(buf));
			j->inbuf.assign(buf, n);
		}
		if (j->inbuf.empty()) {
			if (!j->c || j->c->body_left == 0) {
				close_fd(j->in_watch, j->in_fd);
				if (j->c)
					conn_wait_body(j->c, false);
			} else {
				sloop_fd_add(&j->in_watch, 0); // until the client sends more
				conn_wait_body(j->c, true);
			}
			return;
		}
		ssize_t n = write(j->in_fd, j->inbuf.data(), j->inbuf.size());
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			// the script is slow to read, not the client
			if (j->c)
				conn_wait_body(j->c, false);
			sloop_fd_add(&j->in_watch, SLOOP_WRITE);
			return;
		}
		if (n < 0) {
			// the script does not read its input: the rest stays unread
			j->inbuf.clear();
			close_fd(j->in_watch, j->in_fd);
			return;
		}
		j->inbuf.erase(0, size_t(n));
	}
}

void in_cb(sloop_fd *u, unsigned int)
{
	feed(container_of(u, cgi_job, in_watch));
}

void send_head(cgi_job *j, const cgi_reply_head &h)
{
	std::string lines;
	for (const auto &f : h.headers)
		lines += f.name + ": " + f.value + "\r\n";
	conn_reply_head(j->c, h.status, h.reason.c_str(), lines, -1);
	j->head_done = true;
}

void bad_reply(cgi_job *j, const char *why)
{
	SLOG_WARN("%s: %s", j->script.c_str(), why);
	j->failed = true;
	close_fd(j->out_watch, j->out_fd);
	j->out_eof = true;
	if (j->proc.task.running)
		runqueue_task_kill(&j->proc.task);
	settle_soon(j);
}

// Reads what the script wrote until its pipe is empty (a read shorter
// than asked for emptied it: the loop reports what comes next), and
// passes it on in one write then; its end is left to settle_cb, which
// sends the rest with the reply's end in the same write.
void out_cb(sloop_fd *u, unsigned int)
{
	cgi_job *j = container_of(u, cgi_job, out_watch);
	char buf[16384];
	for (;;) {
		if (j->c && j->head_done && conn_pending(j->c) >= 65536) {
			j->out_paused = true;
			sloop_fd_add(&j->out_watch, 0); // resumed when the client took it
			break;
		}
		ssize_t n = read(j->out_fd, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			break;
		if (n <= 0) {
			close_fd(j->out_watch, j->out_fd);
			j->out_eof = true;
			settle_soon(j);
			return;
		}
		bool emptied = size_t(n) < sizeof(buf);
		if (!j->c) {
			if (emptied)
				return;
			continue; // the client left: drain until the script ends
		}
		if (j->head_done) {
			conn_reply_hold(j->c, buf, size_t(n));
			if (emptied)
				break;
			continue;
		}
		j->head.append(buf, size_t(n));
		cgi_reply_head h;
		int len = cgi_parse_reply(j->head.data(), j->head.size(), h);
		if (len < 0) {
			bad_reply(j, "malformed reply head");
			return;
		}
		if (len == 0) {
			if (emptied)
				return;
			continue;
		}
		send_head(j, h);
		conn_reply_hold(j->c, j->head.data() + len, j->head.size() - size_t(len));
		j->head.clear();
		if (emptied)
			break;
	}
	if (j->c && j->head_done)
		conn_reply_body(j->c, nullptr, 0);
}

void run_cb(runqueue *, runqueue_task *t)
{
	cgi_job *j = container_of(container_of(t, runqueue_process, task), cgi_job, proc);
	// a body goes through a pipe of its own; without one the script
	// reads the end of /dev/null at once
	int in[2] = {dev_null, -1}, out[2];
	bool body = j->c && j->c->body_left > 0;
	if (body && pipe2(in, O_CLOEXEC) < 0) {
		runqueue_task_complete(t);
		return;
	}
	if (pipe2(out, O_CLOEXEC) < 0) {
		if (body) {
			close(in[0]);
			close(in[1]);
		}
		runqueue_task_complete(t);
		return;
	}
	char *argv[] = {j->script.data(), nullptr};
	runqueue_command cmd = RUNQUEUE_COMMAND_INIT;
	cmd.argv = argv;
	cmd.envp = j->envp.data();
	cmd.out_fd = out[1];
	cmd.err_fd = 2;
	cmd.in_fd = in[0];
	int err = runqueue_process_start(&j->proc, &cmd);
	if (body)
		close(in[0]);
	close(out[1]);
	if (err < 0) {
		if (body)
			close(in[1]);
		close(out[0]);
		SLOG_WARN("cannot run %s: %s", j->script.c_str(), strerror(-err));
		return; // completed already
	}
	// the script's ends stay blocking; ours do not, set here once
	fcntl(out[0], F_SETFL, O_NONBLOCK);
	j->out_fd = out[0];
	j->out_watch.fd = j->out_fd;
	j->out_watch.cb = out_cb;
	sloop_fd_add(&j->out_watch, SLOOP_READ | SLOOP_BLOCKING);
	if (!body)
		return;
	fcntl(in[1], F_SETFL, O_NONBLOCK);
	j->in_fd = in[1];
	j->in_watch.fd = j->in_fd;
	j->in_watch.cb = in_cb;
	feed(j);
}

void complete_cb(runqueue *, runqueue_task *t)
{
	cgi_job *j = container_of(container_of(t, runqueue_process, task), cgi_job, proc);
	j->exited = true;
	if (t->cancelled || j->out_fd < 0)
		j->out_eof = true; // ended by the time-out, or never started
	settle_soon(j);
}

void settle_cb(sloop_timeout *t)
{
	cgi_job *j = container_of(t, cgi_job, settle);
	if (j->exited && j->proc.task.cancelled && j->out_fd >= 0) {
		// the time-out ended the group; what is left is not waited for
		close_fd(j->out_watch, j->out_fd);
		j->out_eof = true;
	}
	// The reply is complete with the end of the script's output; the
	// script's exit is only waited for to keep its place in the queue.
	if (conn *c = j->out_eof ? j->c : nullptr) {
		bool timed_out = j->proc.task.cancelled && !j->failed && !j->aborted;
		bool complete = j->head_done && !timed_out && !j->failed;
		if (timed_out)
			SLOG_WARN("%s: ended after the script time-out", j->script.c_str());
		j->c = nullptr;
		close_fd(j->in_watch, j->in_fd);
		c->h = nullptr;
		c->hdata = nullptr;
		if (complete) {
			conn_reply_end(c);
		} else if (j->head_done) {
			// what the script wrote is passed on, but a reply cut short
			// must not look complete
			conn_reply_body(c, nullptr, 0);
			conn_fail(c);
		} else {
			conn_reply_simple(c, timed_out ? 504 : 502);
		}
	}
	if (j->exited && j->out_eof)
		job_free(j);
}

const runqueue_task_type cgi_task = {"cgi", run_cb, runqueue_process_cancel_cb,
                                     runqueue_process_kill_cb};

void body_cb(conn *c)
{
	feed(static_cast<cgi_job *>(c->hdata));
}

void drained_cb(conn *c)
{
	auto *j = static_cast<cgi_job *>(c->hdata);
	if (j->out_fd >= 0 && j->out_paused) {
		j->out_paused = false;
		sloop_fd_add(&j->out_watch, SLOOP_READ);
	}
}

void abort_cb(conn *c)
{
	auto *j = static_cast<cgi_job *>(c->hdata);
	j->c = nullptr;
	j->aborted = true;
	j->inbuf.clear();
	close_fd(j->in_watch, j->in_fd);
	if (j->out_fd >= 0 && j->out_paused) {
		j->out_paused = false;
		sloop_fd_add(&j->out_watch, SLOOP_READ);
	}
	if (j->proc.task.running)
		runqueue_task_kill(&j->proc.task);
	else if (j->proc.task.queued)
		runqueue_task_cancel(&j->proc.task);
}

const handler_ops cgi_ops = {body_cb, drained_cb, abort_cb};

std::string env_name(const std::string &header)
{
	std::string n = "HTTP_";
	for (char ch : header)
		n += ch == '-' ? '_' : char(toupper((unsigned char)ch));
	return n;
}

bool base64_decode(const std::string &in, std::string &out)
{
	static const char alphabet[] =
	        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	out.clear();
	unsigned acc = 0;
	int bits = 0;
	size_t i = 0;
	for (; i < in.size() && in[i] != '='; i++) {
		const char *p = strchr(alphabet, in[i]);
		if (!p || !in[i])
			return false;
		acc = (acc << 6) | unsigned(p - alphabet);
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			out += char((acc >> bits) & 0xff);
		}
	}
	for (; i < in.size(); i++)
		if (in[i] != '=')
			return false;
	return out.find('\0') == std::string::npos;
}

} // namespace

void cgi_init()
{
	dev_null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	runqueue_init(&queue);
	queue.max_running = sorvex_cfg.max_scripts;
	queue_ready = true;
}

void cgi_done()
{
	if (queue_ready)
		runqueue_kill(&queue);
	if (dev_null >= 0)
		close(dev_null);
	dev_null = -1;
}

std::vector<std::string> cgi_environment(const conn *c, const std::string &script_name,
                                         const std::string &path_info)
{
	const http_request &r = c->req;
	std::vector<std::string> env = {
	        "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
	        "GATEWAY_INTERFACE=CGI/1.1",
	        "SERVER_SOFTWARE=sorvex",
	        "SERVER_PROTOCOL=HTTP/1." + std::to_string(r.minor),
	        "SCRIPT_NAME=" + script_name,
	        "SCRIPT_FILENAME=" + sorvex_cfg.docroot + script_name,
	        "QUERY_STRING=" + r.query,
	        "REQUEST_METHOD=" + r.method,
	        "REQUEST_URI=" + r.target,
	        "DOCUMENT_ROOT=" + sorvex_cfg.docroot,
	        "REMOTE_ADDR=" + c->remote_addr,
	        "REMOTE_PORT=" + std::to_string(c->remote_port),
	        "SERVER_NAME=" + c->server_addr,
	        "SERVER_ADDR=" + c->server_addr,
	        "SERVER_PORT=" + std::to_string(c->server_port),
	};
	if (!path_info.empty())
		env.push_back("PATH_INFO=" + path_info);
	if (c->https)
		env.push_back("HTTPS=on");
	if (const std::string *ct = r.header("Content-Type"))
		env.push_back("CONTENT_TYPE=" + *ct);
	if (r.content_length > 0 || r.header("Content-Length"))
		env.push_back("CONTENT_LENGTH=" + std::to_string(r.content_length));

	// Request headers; repeated ones joined. Names with '_' are left out,
	// and so is anything claiming the server's own credential variables,
	// so that no header can pose as another.
	std::vector<std::pair<std::string, std::string>> headers;
	for (const auto &h : r.headers) {
		if (h.name.find('_') != std::string::npos)
			continue;
		std::string n = env_name(h.name);
		if (n == "HTTP_CONTENT_TYPE" || n == "HTTP_CONTENT_LENGTH" ||
		    n == "HTTP_AUTHORIZATION" || n == "HTTP_AUTH_USER" || n == "HTTP_AUTH_PASS" ||
		    n == "HTTP_PROXY")
			continue;
		bool joined = false;
		for (auto &[name, value] : headers)
			if (name == n) {
				value += (n == "HTTP_COOKIE" ? "; " : ", ") + h.value;
				joined = true;
			}
		if (!joined)
			headers.emplace_back(n, h.value);
	}
	for (const auto &[n, v] : headers)
		env.push_back(n + "=" + v);

	if (const std::string *auth = r.header("Authorization")) {
		std::string creds;
		if (auth->size() > 6 && !strncasecmp(auth->c_str(), "Basic ", 6) &&
		    base64_decode(auth->substr(6), creds)) {
			size_t colon = creds.find(':');
			if (colon != std::string::npos) {
				env.push_back("HTTP_AUTH_USER=" + creds.substr(0, colon));
				env.push_back("HTTP_AUTH_PASS=" + creds.substr(colon + 1));
			}
		}
	}
	return env;
}

bool cgi_serve(conn *c)
{
	const std::string &path = c->req.path;
	size_t start = sorvex_cfg.cgi_prefix.size() + 1;
	size_t slash = path.find('/', start);
	std::string name =
	        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
	std::string path_info = slash == std::string::npos ? "" : path.substr(slash);
	if (name.empty() || name[0] == '.')
		return false;
	std::string script_name = sorvex_cfg.cgi_prefix + "/" + name;
	std::string file = sorvex_cfg.docroot + script_name;
	struct stat st;
	if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(file.c_str(), X_OK) != 0)
		return false;

	auto *j = new cgi_job;
	j->c = c;
	j->script = file;
	conn_learn_server(c);
	j->env = cgi_environment(c, script_name, path_info);
	for (auto &e : j->env)
		j->envp.push_back(e.data());
	j->envp.push_back(nullptr);
	j->settle.cb = settle_cb;
	j->proc.task.type = &cgi_task;
	j->proc.task.run_timeout = sorvex_cfg.script_timeout_s * 1000;
	j->proc.task.cancel_timeout = 2000;
	j->proc.task.complete = complete_cb;
	c->h = &cgi_ops;
	c->hdata = j;
	runqueue_task_add(&queue, &j->proc.task);
	return true;
}
