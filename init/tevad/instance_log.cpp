// An instance's stdout or stderr: read line by line into the log.
#include "tevad.h"

#include <cerrno>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

struct log_pipe {
	owned<sloop_fd, log_pipe> fd;
	std::string ident, partial;
	int prio;
	pid_t pid = 0;
};

namespace {

constexpr size_t max_line = 1024;

void flush_lines(log_pipe *lp, bool all)
{
	size_t start = 0, nl;
	while ((nl = lp->partial.find('\n', start)) != std::string::npos) {
		syslog_line(lp->prio, lp->ident, lp->pid, lp->partial.substr(start, nl - start));
		start = nl + 1;
	}
	lp->partial.erase(0, start);
	// overlong lines are cut rather than kept growing
	while (lp->partial.size() >= max_line) {
		syslog_line(lp->prio, lp->ident, lp->pid, lp->partial.substr(0, max_line));
		lp->partial.erase(0, max_line);
	}
	if (all && !lp->partial.empty()) {
		syslog_line(lp->prio, lp->ident, lp->pid, lp->partial);
		lp->partial.clear();
	}
}

void finish(log_pipe *lp)
{
	flush_lines(lp, true);
	sloop_fd_delete(&lp->fd.rec);
	close(lp->fd.rec.fd);
	delete lp;
}

void pipe_cb(sloop_fd *u, unsigned int)
{
	log_pipe *lp = owned<sloop_fd, log_pipe>::of(u);
	char buf[4096];
	for (;;) {
		ssize_t n = read(u->fd, buf, sizeof(buf));
		if (n > 0) {
			lp->partial.append(buf, (size_t)n);
			flush_lines(lp, false);
			continue;
		}
		if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
			// the writer closed; an orphaned pipe has no owner any more
			if (lp->pid < 0)
				finish(lp);
			else {
				flush_lines(lp, true);
				sloop_fd_delete(u);
			}
		}
		return;
	}
}

} // namespace

log_pipe *log_pipe_open(const std::string &ident, int prio, int &child_fd)
{
	int p[2];
	if (pipe2(p, O_CLOEXEC) < 0)
		return nullptr;
	fcntl(p[0], F_SETFL, O_NONBLOCK);
	auto *lp = new log_pipe;
	lp->ident = ident;
	lp->prio = prio;
	lp->fd.owner = lp;
	lp->fd.rec.fd = p[0];
	lp->fd.rec.cb = pipe_cb;
	sloop_fd_add(&lp->fd.rec, SLOOP_READ);
	child_fd = p[1];
	return lp;
}

void log_pipe_set_pid(log_pipe *lp, pid_t pid)
{
	lp->pid = pid;
}

void log_pipe_close(log_pipe *lp)
{
	if (!lp)
		return;
	// read what is left; a grandchild may still hold the pipe open
	char buf[4096];
	ssize_t n;
	while ((n = read(lp->fd.rec.fd, buf, sizeof(buf))) > 0)
		lp->partial.append(buf, (size_t)n);
	if (n == 0 || !lp->fd.rec.registered) {
		finish(lp);
		return;
	}
	flush_lines(lp, false);
	lp->pid = -1;
}
