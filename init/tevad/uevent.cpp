// Kernel uevents: read from the uevent netlink socket and handled by the
// rules of /etc/hotplug.json (commands "exec" and "button").
#include "tevad.h"

#include <rules/rules.h>

#include <json-c/json.h>
#include <libsarn/blobval_json.h>
#include <libsarn/slog.h>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char rules_path[] = "/etc/hotplug.json";

sloop_fd sock;
blob_buf rules_buf;
blob_attr *rules_script;
time_t rules_mtime = -1;

// Re-read when the file changed, so an edited rule file needs no restart.
void load_rules()
{
	struct stat st;
	if (stat(rules_path, &st) < 0) {
		rules_script = nullptr;
		return;
	}
	if (st.st_mtime == rules_mtime && rules_script)
		return;
	rules_mtime = st.st_mtime;
	rules_script = nullptr;
	json_object *o = json_object_from_file(rules_path);
	if (!o) {
		slog(LOG_ERR, "Failed to parse %s", rules_path);
		return;
	}
	blob_buf_init(&rules_buf, 0);
	if (blobval_add_json_element(&rules_buf, "rules", o) == 0) {
		blob_attr *pos;
		size_t rem;
		blobval_for_each_attr(pos, rules_buf.head, rem) rules_script = pos;
	}
	json_object_put(o);
}

void on_command(rules_ctx *ctx, const char *name, blob_attr *cmd, blob_attr *vars)
{
	if (!strcmp(name, "button")) {
		button_event(vars);
		return;
	}
	if (strcmp(name, "exec")) {
		slog(LOG_WARNING, "%s: unknown command %s", rules_path, name);
		return;
	}
	auto j = std::make_unique<job>();
	blob_attr *pos;
	size_t rem;
	bool first = true;
	blobval_for_each_attr(pos, cmd, rem)
	{
		const char *s = blobval_get_string(pos);
		if (first || !s) {
			first = false;
			continue;
		}
		char *e = rules_expand(ctx, vars, s);
		if (e)
			j->opts.argv.push_back(e);
		free(e);
	}
	if (j->opts.argv.empty())
		return;
	j->name = "hotplug " + j->opts.argv[0];
	j->opts.env = base_env();
	blobval_for_each_attr(pos, vars, rem)
	{
		std::string e =
		        std::string(blobval_name(pos)) + "=" + (blobval_get_string(pos) ?: "");
		if (env_entry_ok(e))
			j->opts.env.push_back(e);
	}
	j->term_ms = 60000;
	j->kill_ms = 10000;
	queue_add(hotplug_queue, std::move(j));
}

void on_error(rules_ctx *, const char *msg, blob_attr *)
{
	slog(LOG_WARNING, "%s: %s", rules_path, msg);
}

const rules_ops uevent_ops = {on_command, nullptr, on_error};

// "ACTION@DEVPATH\0KEY=VALUE\0..." into a table of the variables
void handle(const char *buf, size_t len)
{
	if (!memchr(buf, '@', strnlen(buf, len)))
		return; // not the kernel's format (e.g. a device manager's)
	blob_buf vars{};
	blob_buf_init(&vars, 0);
	size_t off = strnlen(buf, len) + 1;
	while (off < len) {
		const char *kv = buf + off;
		size_t l = strnlen(kv, len - off);
		const char *eq = (const char *)memchr(kv, '=', l);
		if (eq && eq != kv) {
			std::string k(kv, eq), v(eq + 1, kv + l);
			blobval_add_string(&vars, k.c_str(), v.c_str());
		}
		off += l + 1;
	}
	load_rules();
	if (rules_script) {
		rules_ctx ctx{&uevent_ops, nullptr, 0, {}};
		rules_run(&ctx, rules_script, vars.head);
	}
	blob_buf_free(&vars);
}

void sock_cb(sloop_fd *u, unsigned int)
{
	for (;;) {
		char buf[8192 + 1];
		char cbuf[CMSG_SPACE(sizeof(ucred))];
		iovec iov{buf, sizeof(buf) - 1};
		sockaddr_nl from{};
		msghdr mh{};
		mh.msg_name = &from;
		mh.msg_namelen = sizeof(from);
		mh.msg_iov = &iov;
		mh.msg_iovlen = 1;
		mh.msg_control = cbuf;
		mh.msg_controllen = sizeof(cbuf);
		ssize_t n = recvmsg(u->fd, &mh, MSG_DONTWAIT);
		if (n < 0) {
			if (errno == ENOBUFS)
				continue; // events were lost; go on with the next ones
			return;
		}
		if (mh.msg_flags & MSG_TRUNC)
			continue;
		// only root (the kernel or an administrator's tool) may raise events
		bool root = false;
		for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
			if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
				ucred cr;
				memcpy(&cr, CMSG_DATA(c), sizeof(cr));
				root = cr.uid == 0;
			}
		if (!root)
			continue;
		buf[n] = 0;
		handle(buf, (size_t)n);
	}
}

} // namespace

void uevent_init()
{
	int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
	                NETLINK_KOBJECT_UEVENT);
	if (fd < 0) {
		slog(LOG_ERR, "Failed to open the uevent socket: %s", strerror(errno));
		return;
	}
	int on = 1, size = 1 << 20;
	setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
	setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
	sockaddr_nl sa{};
	sa.nl_family = AF_NETLINK;
	sa.nl_groups = 1;
	if (bind(fd, (sockaddr *)&sa, sizeof(sa)) < 0) {
		slog(LOG_ERR, "Failed to bind the uevent socket: %s", strerror(errno));
		close(fd);
		return;
	}
	sock.fd = fd;
	sock.cb = sock_cb;
	sloop_fd_add(&sock, SLOOP_READ);
	load_rules();
}
