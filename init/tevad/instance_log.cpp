// An instance's stdout or stderr: read line by line into the log.
#include "tevad.h"

struct log_pipe {
	runqueue_output out{};
	std::string ident;
	int prio;
	pid_t pid = 0;
	bool orphan = false; // the instance ended; a grandchild may still write
};

namespace
{

void on_line(runqueue_output *o, const char *line, size_t len)
{
	log_pipe *lp = container_of(o, log_pipe, out);
	syslog_line(lp->prio, lp->ident, lp->pid, std::string(line, len));
}

void on_closed(runqueue_output *o)
{
	log_pipe *lp = container_of(o, log_pipe, out);
	if (lp->orphan)
		delete lp;
}

} // namespace

log_pipe *log_pipe_open(const std::string &ident, int prio, int &child_fd)
{
	auto *lp = new log_pipe;
	lp->ident = ident;
	lp->prio = prio;
	lp->out.line = on_line;
	lp->out.closed = on_closed;
	int fd = runqueue_output_open(&lp->out);
	if (fd < 0) {
		delete lp;
		return nullptr;
	}
	child_fd = fd;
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
	if (!runqueue_output_is_open(&lp->out)) {
		delete lp;
		return;
	}
	// read what is left; a grandchild may still hold the pipe open, then
	// the pipe lives on until it closes
	lp->orphan = true;
	runqueue_output_read(&lp->out);
}
