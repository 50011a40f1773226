// One supervised process of a service: its description, start, stop and
// respawn with threshold, delay and retry count.
#include "tevad.h"

#include <libsarn/blobval_json.h>
#include <libsarn/md5.h>
#include <libsarn/slog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

enum {
	I_COMMAND,
	I_ENV,
	I_FILE,
	I_USER,
	I_GROUP,
	I_PIDFILE,
	I_STDOUT,
	I_STDERR,
	I_NETDEV,
	I_LIMITS,
	I_DATA,
	I_TRIGGERS,
	I_JAIL,
	I_CAPABILITIES,
	I_NO_NEW_PRIVS,
	I_NICE,
	I_TERM_TIMEOUT,
	I_WATCH,
	I_RESPAWN,
	I_MAX
};

const blobval_policy instance_policy[I_MAX] = {
        {"command", BLOBVAL_TYPE_ARRAY},       {"env", BLOBVAL_TYPE_TABLE},
        {"file", BLOBVAL_TYPE_ARRAY},          {"user", BLOBVAL_TYPE_STRING},
        {"group", BLOBVAL_TYPE_STRING},        {"pidfile", BLOBVAL_TYPE_STRING},
        {"stdout", BLOBVAL_TYPE_UNSPEC},       {"stderr", BLOBVAL_TYPE_UNSPEC},
        {"netdev", BLOBVAL_TYPE_ARRAY},        {"limits", BLOBVAL_TYPE_TABLE},
        {"data", BLOBVAL_TYPE_TABLE},          {"triggers", BLOBVAL_TYPE_ARRAY},
        {"jail", BLOBVAL_TYPE_TABLE},          {"capabilities", BLOBVAL_TYPE_STRING},
        {"no_new_privs", BLOBVAL_TYPE_UNSPEC}, {"nice", BLOBVAL_TYPE_UNSPEC},
        {"term_timeout", BLOBVAL_TYPE_UNSPEC}, {"watch", BLOBVAL_TYPE_ARRAY},
        {"respawn", BLOBVAL_TYPE_ARRAY},
};

// Numbers may arrive as text from the shell side, or as numbers.
bool get_number(blob_attr *a, long &out)
{
	int64_t v;
	if (!blobval_read_int64(a, &v))
		return false;
	out = (long)v;
	return true;
}

bool get_bool(blob_attr *a)
{
	return blobval_bool_or(a, false);
}

std::vector<std::string> strings(blob_attr *arr)
{
	std::vector<std::string> out;
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, arr, rem)
	{
		if (const char *s = blobval_get_string(pos))
			out.push_back(s);
	}
	return out;
}

std::string file_digest(const std::string &path)
{
	unsigned char d[16];
	if (md5sum(path.c_str(), d) < 0)
		return "-";
	char hex[33];
	for (int i = 0; i < 16; i++)
		snprintf(hex + 2 * i, 3, "%02x", d[i]);
	return hex;
}

void write_pidfile(const instance &in, pid_t pid)
{
	if (in.pidfile.empty())
		return;
	std::string tmp = in.pidfile + ".tmp";
	FILE *f = fopen(tmp.c_str(), "w");
	if (!f)
		return;
	fprintf(f, "%d\n", (int)pid);
	if (fclose(f) == 0)
		rename(tmp.c_str(), in.pidfile.c_str());
	else
		unlink(tmp.c_str());
}

void close_logs(instance &in)
{
	log_pipe_close(in.out);
	log_pipe_close(in.err);
	in.out = in.err = nullptr;
}

void instance_timer(sloop_timeout *t);

void instance_exited(sloop_process *p, int status)
{
	instance *in = container_of(p, instance, proc);
	sloop_timeout_cancel(&in->timer);
	in->running = false;
	close_logs(*in);
	if (!in->pidfile.empty())
		unlink(in->pidfile.c_str());
	if (in->removed) {
		delete in;
		return;
	}
	if (in->stopping) {
		in->stopping = false;
		if (in->restart) {
			in->restart = false;
			instance_start(*in);
		}
		return;
	}
	const char *how = WIFSIGNALED(status) ? "killed by signal" : "exited with";
	int code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
	slog(LOG_INFO, "Instance %s exited (%s %d)", in->label.c_str(), how, code);
	if (!in->respawn || state >= STATE_SHUTDOWN) {
		in->halted = true;
		return;
	}
	time_t ran = time(nullptr) - in->started;
	if (ran < (time_t)in->respawn_threshold)
		in->crashes++;
	else
		in->crashes = 0;
	// retry counts the restarts: the run after the last retry may end it
	if (in->respawn_retry > 0 && in->crashes > in->respawn_retry) {
		slog(LOG_INFO,
		     "Instance %s in a crash loop, %u crashes, %ld seconds since last crash",
		     in->label.c_str(), in->crashes, (long)ran);
		in->halted = true;
		return;
	}
	sloop_timeout_set(&in->timer, (int)in->respawn_delay * 1000);
}

void instance_timer(sloop_timeout *t)
{
	instance *in = container_of(t, instance, timer);
	if (in->running) {
		// the stop time is over
		kill(in->proc.pid, SIGKILL);
		return;
	}
	instance_start(*in);
}

} // namespace

bool instance_parse(instance &in, blob_attr *table)
{
	blob_attr *tb[I_MAX];
	free(in.desc);
	in.desc = blob_memdup(table);
	if (!in.desc)
		return false;
	blobval_parse(instance_policy, I_MAX, tb, blobval_data(in.desc), blobval_len(in.desc));
	in.label = in.svc->name + "::" + in.name;
	in.command = strings(tb[I_COMMAND]);
	if (in.command.empty())
		return false;
	in.env.clear();
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, tb[I_ENV], rem)
	{
		const char *v = blobval_get_string(pos);
		long n;
		char num[32];
		if (!v && get_number(pos, n)) {
			snprintf(num, sizeof(num), "%ld", n);
			v = num;
		}
		if (v)
			in.env.push_back(std::string(blobval_name(pos)) + "=" + v);
	}
	in.files = strings(tb[I_FILE]);
	in.user = tb[I_USER] ? blobval_get_string(tb[I_USER]) : "";
	in.group = tb[I_GROUP] ? blobval_get_string(tb[I_GROUP]) : "";
	in.pidfile = tb[I_PIDFILE] ? blobval_get_string(tb[I_PIDFILE]) : "";
	in.log_stdout = get_bool(tb[I_STDOUT]);
	in.log_stderr = get_bool(tb[I_STDERR]);
	in.limits.clear();
	blobval_for_each_attr(pos, tb[I_LIMITS], rem)
	{
		long n;
		if (const char *v = blobval_get_string(pos))
			in.limits[blobval_name(pos)] = v;
		else if (get_number(pos, n))
			in.limits[blobval_name(pos)] = std::to_string(n);
	}
	in.data = tb[I_DATA];
	in.triggers = tb[I_TRIGGERS];
	long n;
	in.nice = get_number(tb[I_NICE], n) && n >= -20 && n <= 19 ? (int)n : 0;
	in.term_timeout = get_number(tb[I_TERM_TIMEOUT], n) && n > 0 ? (int)n : 5;
	in.watch = strings(tb[I_WATCH]);
	in.respawn = tb[I_RESPAWN] != nullptr;
	in.respawn_threshold = 3600;
	in.respawn_delay = 5;
	in.respawn_retry = 5;
	if (tb[I_RESPAWN]) {
		unsigned *slots[3] = {&in.respawn_threshold, &in.respawn_delay, &in.respawn_retry};
		int i = 0;
		blobval_for_each_attr(pos, tb[I_RESPAWN], rem)
		{
			if (i < 3 && get_number(pos, n) && n >= 0)
				*slots[i] = (unsigned)n;
			i++;
		}
	}
	// jail, capabilities and no_new_privs: kept in the description (so a
	// change restarts the instance) but not applied; this host cannot confine

	// the description plus the content of each file
	in.key.assign((const char *)in.desc, blob_pad_len(in.desc));
	for (auto &f : in.files)
		in.key += "\n" + f + "=" + file_digest(f);
	return true;
}

void instance_start(instance &in)
{
	if (in.running || in.removed)
		return;
	sloop_timeout_cancel(&in.timer);
	in.proc.cb = instance_exited;
	in.timer.cb = instance_timer;
	in.halted = false;

	spawn_opts o;
	o.argv = in.command;
	o.env = base_env();
	for (auto &e : in.env) {
		// the instance's own values win over the defaults
		std::string name = e.substr(0, e.find('='));
		for (auto it = o.env.begin(); it != o.env.end();)
			it = it->compare(0, name.size() + 1, name + "=") == 0 ? o.env.erase(it)
			                                                      : it + 1;
		o.env.push_back(e);
	}
	o.user = in.user;
	o.group = in.group;
	o.nice = in.nice;
	o.limits = in.limits;
	std::string ident = in.command[0].substr(in.command[0].rfind('/') + 1);
	if (in.log_stdout)
		in.out = log_pipe_open(ident, LOG_INFO, o.out_fd);
	if (in.log_stderr)
		in.err = log_pipe_open(ident, LOG_ERR, o.err_fd);
	pid_t pid = spawn(o);
	if (o.out_fd >= 0)
		close(o.out_fd);
	if (o.err_fd >= 0)
		close(o.err_fd);
	if (pid < 0) {
		slog(LOG_ERR, "Failed to start instance %s", in.label.c_str());
		close_logs(in);
		in.halted = true;
		return;
	}
	if (in.out)
		log_pipe_set_pid(in.out, pid);
	if (in.err)
		log_pipe_set_pid(in.err, pid);
	in.proc.pid = pid;
	sloop_process_add(&in.proc);
	in.running = true;
	in.started = time(nullptr);
	write_pidfile(in, pid);
	slog(LOG_INFO, "Started instance %s (pid %d)", in.label.c_str(), (int)pid);
}

void instance_stop(instance &in, bool restart)
{
	sloop_timeout_cancel(&in.timer);
	if (!in.running) {
		in.halted = !restart;
		if (restart)
			instance_start(in);
		return;
	}
	in.restart = restart;
	if (in.stopping)
		return;
	in.stopping = true;
	kill(in.proc.pid, SIGTERM);
	sloop_timeout_set(&in.timer, in.term_timeout * 1000);
}

void instance_free(instance *in)
{
	in->removed = true;
	if (!in->running) {
		sloop_timeout_cancel(&in->timer);
		delete in;
		return;
	}
	in->restart = false;
	instance_stop(*in, false);
}

void instance_dump(blob_buf *b, instance &in, bool verbose)
{
	void *t = blobval_open_table(b, in.name.c_str());
	blobval_add_bool(b, "running", in.running);
	if (in.running)
		blobval_add_u32(b, "pid", (uint32_t)in.proc.pid);
	blob_attr *tb[I_MAX];
	blobval_parse(instance_policy, I_MAX, tb, blobval_data(in.desc), blobval_len(in.desc));
	blobval_add_blob(b, tb[I_COMMAND]);
	blobval_add_u32(b, "term_timeout", (uint32_t)in.term_timeout);
	if (in.respawn) {
		void *r = blobval_open_table(b, "respawn");
		blobval_add_u32(b, "threshold", in.respawn_threshold);
		blobval_add_u32(b, "timeout", in.respawn_delay);
		blobval_add_u32(b, "retry", in.respawn_retry);
		blobval_close_table(b, r);
	}
	if (in.crashes)
		blobval_add_u32(b, "crashes", in.crashes);
	if (!in.env.empty())
		blobval_add_blob(b, tb[I_ENV]);
	for (int i : {I_FILE, I_USER, I_GROUP, I_PIDFILE, I_NETDEV, I_LIMITS, I_WATCH, I_JAIL})
		if (tb[i])
			blobval_add_blob(b, tb[i]);
	if (in.nice)
		blobval_add_u32(b, "nice", (uint32_t)in.nice);
	if (tb[I_DATA])
		blobval_add_blob(b, tb[I_DATA]);
	if (verbose && tb[I_TRIGGERS])
		blobval_add_blob(b, tb[I_TRIGGERS]);
	blobval_close_table(b, t);
}
