// The loop proper: epoll for descriptors, a self-pipe for signals.
#include "sloop_internal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

bool sloop_cancelled = false;

namespace
{

constexpr int max_events = 64;

int poll_fd = -1;
int signal_pipe[2] = {-1, -1};
sloop_fd signal_fd_rec;

// The batches being dispatched, innermost first (a callback may run the
// loop again); sloop_fd_delete clears the entries not yet dispatched.
struct batch_frame {
	epoll_event ev[max_events];
	int len;
	int pos;
	batch_frame *outer;
};
batch_frame *batches = nullptr;

volatile sig_atomic_t child_pending = 0;
struct sigaction old_sigchld;
bool sigchld_set = false;

void on_sigchld(int)
{
	child_pending = 1;
	sloop_internal::wake();
}

void on_terminate(int)
{
	sloop_cancelled = true;
	sloop_internal::wake();
}

void signal_pipe_cb(sloop_fd *u, unsigned int)
{
	char buf[64];
	while (read(u->fd, buf, sizeof(buf)) > 0) {
	}
	if (child_pending) {
		child_pending = 0;
		sloop_internal::reap_children();
	}
	sloop_internal::run_signals();
}

// Installs our SIGINT/SIGTERM handler only where the program left the
// default, so that daemons with handlers of their own keep them.
struct term_handlers {
	struct sigaction old[2];
	bool set[2];
};

void install_term(term_handlers &h)
{
	static const int sigs[2] = {SIGINT, SIGTERM};
	for (int i = 0; i < 2; i++) {
		h.set[i] = false;
		struct sigaction cur;
		if (sigaction(sigs[i], nullptr, &cur) < 0 || cur.sa_handler != SIG_DFL)
			continue;
		struct sigaction sa;
		memset(&sa, 0, sizeof(sa));
		sa.sa_handler = on_terminate;
		sigemptyset(&sa.sa_mask);
		if (sigaction(sigs[i], &sa, &h.old[i]) == 0)
			h.set[i] = true;
	}
}

void restore_term(term_handlers &h)
{
	static const int sigs[2] = {SIGINT, SIGTERM};
	for (int i = 0; i < 2; i++) {
		// a signal record taken meanwhile keeps its own handler
		struct sigaction cur;
		if (h.set[i] && sigaction(sigs[i], nullptr, &cur) == 0 &&
		    cur.sa_handler == on_terminate)
			sigaction(sigs[i], &h.old[i], nullptr);
	}
}

void dispatch(const epoll_event &ev)
{
	auto *u = static_cast<sloop_fd *>(ev.data.ptr);
	unsigned int events = 0;
	if (ev.events & (EPOLLIN | EPOLLPRI))
		events |= SLOOP_READ;
	if (ev.events & EPOLLOUT)
		events |= SLOOP_WRITE;
	if (ev.events & (EPOLLRDHUP | EPOLLHUP)) {
		u->eof = true;
		// Let the owner read what is left and see the end.
		if (u->flags & SLOOP_READ)
			events |= SLOOP_READ;
	}
	if (ev.events & EPOLLERR) {
		u->error = true;
		if (u->flags & SLOOP_ERROR_CB)
			events |= SLOOP_ERROR_CB;
		else
			sloop_fd_delete(u);
	}
	if (u->cb)
		u->cb(u, events);
}

} // namespace

bool sloop_internal::initialised()
{
	return poll_fd >= 0;
}

void sloop_internal::wake()
{
	int saved = errno;
	if (signal_pipe[1] >= 0) {
		char c = 0;
		(void)!write(signal_pipe[1], &c, 1);
	}
	errno = saved;
}

extern "C" int sloop_init(void)
{
	if (poll_fd >= 0)
		return 0;
	poll_fd = epoll_create1(EPOLL_CLOEXEC);
	if (poll_fd < 0)
		return -errno;
	if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) < 0) {
		int err = -errno;
		close(poll_fd);
		poll_fd = -1;
		return err;
	}
	signal_fd_rec = sloop_fd{};
	signal_fd_rec.fd = signal_pipe[0];
	signal_fd_rec.cb = signal_pipe_cb;
	sloop_fd_add(&signal_fd_rec, SLOOP_READ);

	struct sigaction sa;
	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = on_sigchld;
	sa.sa_flags = SA_NOCLDSTOP | SA_RESTART;
	sigemptyset(&sa.sa_mask);
	sigchld_set = sigaction(SIGCHLD, &sa, &old_sigchld) == 0;
	return 0;
}

extern "C" void sloop_end(void)
{
	sloop_cancelled = true;
}

extern "C" int sloop_run_timeout(int ms)
{
	if (poll_fd < 0)
		return -EINVAL;
	term_handlers h;
	install_term(h);
	batch_frame frame;
	frame.len = frame.pos = 0;
	frame.outer = batches;
	batches = &frame;
	int64_t deadline = ms >= 0 ? sloop_internal::now_us() + int64_t(ms) * 1000 : -1;
	// A child that exited before the loop started was signalled already.
	if (child_pending) {
		child_pending = 0;
		sloop_internal::reap_children();
	}
	while (!sloop_cancelled) {
		int wait = sloop_internal::run_timeouts();
		if (sloop_cancelled)
			break;
		if (deadline >= 0) {
			int64_t left = deadline - sloop_internal::now_us();
			if (left <= 0)
				break;
			int left_ms = int((left + 999) / 1000);
			if (wait < 0 || wait > left_ms)
				wait = left_ms;
		}
		int n = epoll_wait(poll_fd, frame.ev, max_events, wait);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		frame.len = n;
		for (frame.pos = 0; frame.pos < frame.len && !sloop_cancelled; frame.pos++) {
			if (!frame.ev[frame.pos].data.ptr)
				continue;
			dispatch(frame.ev[frame.pos]);
		}
		frame.len = frame.pos = 0;
	}
	batches = frame.outer;
	restore_term(h);
	return 0;
}

extern "C" int sloop_fd_add(struct sloop_fd *u, unsigned int flags)
{
	if (poll_fd < 0)
		return -EINVAL;
	if (!(flags & SLOOP_EVENT_MASK))
		return sloop_fd_delete(u);
	if (!u->registered && !(flags & SLOOP_BLOCKING)) {
		// accepted and piped descriptors are mostly non-blocking already
		int fl = fcntl(u->fd, F_GETFL);
		if (fl < 0 || (!(fl & O_NONBLOCK) && fcntl(u->fd, F_SETFL, fl | O_NONBLOCK) < 0))
			return -errno;
	}
	epoll_event ev;
	memset(&ev, 0, sizeof(ev));
	if (flags & SLOOP_READ)
		ev.events |= EPOLLIN | EPOLLRDHUP;
	if (flags & SLOOP_WRITE)
		ev.events |= EPOLLOUT;
	if (flags & SLOOP_EDGE_TRIGGER)
		ev.events |= EPOLLET;
	ev.data.ptr = u;
	int op = u->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
	if (epoll_ctl(poll_fd, op, u->fd, &ev) < 0)
		return -errno;
	if (!u->registered) {
		u->eof = false;
		u->error = false;
	}
	u->registered = true;
	u->flags = static_cast<uint8_t>(flags);
	return 0;
}

extern "C" int sloop_fd_delete(struct sloop_fd *u)
{
	for (batch_frame *f = batches; f; f = f->outer)
		for (int i = f->pos + 1; i < f->len; i++)
			if (f->ev[i].data.ptr == u)
				f->ev[i].data.ptr = nullptr;
	if (!u->registered)
		return 0;
	u->registered = false;
	u->flags = 0;
	if (poll_fd >= 0)
		epoll_ctl(poll_fd, EPOLL_CTL_DEL, u->fd, nullptr);
	return 0;
}

extern "C" void sloop_done(void)
{
	if (poll_fd < 0)
		return;
	sloop_internal::drop_signals();
	if (sigchld_set) {
		sigaction(SIGCHLD, &old_sigchld, nullptr);
		sigchld_set = false;
	}
	sloop_fd_delete(&signal_fd_rec);
	close(signal_pipe[0]);
	close(signal_pipe[1]);
	signal_pipe[0] = signal_pipe[1] = -1;
	close(poll_fd);
	poll_fd = -1;
	sloop_internal::drop_timeouts();
	sloop_internal::drop_processes();
	child_pending = 0;
	sloop_cancelled = false;
}
