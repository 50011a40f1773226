#include "daemon.h"

#include "sample.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <libsarn/container_of.h>
#include <libsarn/sloop.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bwc
{

sampler::sampler(const daemon_config &cfg)
    : cfg_(cfg), dirs_(cfg.ring_base, true), counters_(cfg.net_dir)
{
}

sampler::~sampler()
{
	if (net_)
		closedir(net_);
}

void sampler::start()
{
	radio_.load(cfg_.library.c_str());
	std::string table = cfg_.conntrack;
	std::string count = cfg_.conntrack_count;
	if (table.empty()) {
		struct stat st;
		if (stat("/proc/net/nf_conntrack", &st) == 0) {
			table = "/proc/net/nf_conntrack";
			if (count.empty())
				count = "/proc/sys/net/netfilter/nf_conntrack_count";
		} else {
			table = "/proc/net/ip_conntrack";
		}
	}
	connections_.reset(std::move(table), std::move(count));
	loadavg_.reset(cfg_.loadavg);
}

void sampler::pass(uint32_t now)
{
	dirs_.recheck();
	if (net_)
		rewinddir(net_);
	else
		net_ = opendir(cfg_.net_dir.c_str());
	if (net_) {
		while (dirent *e = readdir(net_)) {
			const char *name = e->d_name;
			if (!strcmp(name, ".") || !strcmp(name, "..") || !strcmp(name, "lo"))
				continue;
			if (radio_.loaded() && radio_.has_table(name)) {
				radio_record r{};
				r.time = now;
				radio_.sample(name, r);
				ring_write(dirs_, ring_kind::radio, name, &r);
			}
			if_record r{};
			r.time = now;
			counters_.sample(name, e->d_ino, r);
			ring_write(dirs_, ring_kind::iface, name, &r);
		}
		counters_.sweep();
	}
	conn_record c{};
	c.time = now;
	if (connections_.count(c))
		ring_write(dirs_, ring_kind::conn, nullptr, &c);
	load_record l{};
	l.time = now;
	if (sample_load(loadavg_, l))
		ring_write(dirs_, ring_kind::load, nullptr, &l);
}

void sampler::finish()
{
	radio_.unload();
}

bool daemon_detach()
{
	if (chdir("/") < 0) {
		perror("chdir()");
		return false;
	}
	// The standard descriptors stay taken, so that no file the daemon
	// opens later becomes its standard error; and the caller's pipes are
	// let go, so that a reader of the client's output sees its end.
	int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return false;
	for (int i = 0; i < 3; i++)
		if (fd != i && dup2(fd, i) < 0)
			return false;
	if (fd > 2)
		close(fd);
	setsid();
	return true;
}

namespace
{

struct daemon_state {
	sloop_timeout tick;
	sloop_signal wind_up;
	int lifetime;
	int countdown;
	process_title *title;
	sampler *work;
};

void run_pass(daemon_state &s)
{
	s.title->set(s.countdown);
	s.work->pass(uint32_t(time(nullptr)));
}

void on_tick(sloop_timeout *t)
{
	daemon_state *s = container_of(t, daemon_state, tick);
	if (--s->countdown < 0) {
		sloop_end();
		return;
	}
	run_pass(*s);
	// One pass a second, not a second between passes; after a stall the
	// next pass is a second away again rather than a burst of catching up,
	// which would only shorten the daemon's life.
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	int64_t now = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
	t->expiry += 1000000;
	if (t->expiry <= now)
		t->expiry = now + 1000000;
	sloop_timeout_add(t);
}

void on_wind_up(sloop_signal *sig)
{
	daemon_state *s = container_of(sig, daemon_state, wind_up);
	s->countdown = s->lifetime;
}

bool write_pid_file(const std::string &path)
{
	int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	char buf[16];
	int n = snprintf(buf, sizeof(buf), "%d", int(getpid()));
	bool ok = write(fd, buf, size_t(n)) == n;
	int e = errno;
	close(fd);
	errno = e;
	return ok;
}

} // namespace

int daemon_run(const daemon_config &cfg, process_title &title)
{
	if (sloop_init() < 0)
		return 1;
	sampler work(cfg);
	daemon_state s{};
	s.lifetime = cfg.lifetime;
	s.countdown = cfg.lifetime;
	s.title = &title;
	s.work = &work;
	s.wind_up.signo = SIGUSR1;
	s.wind_up.cb = on_wind_up;
	s.tick.cb = on_tick;
	if (sloop_signal_add(&s.wind_up) < 0) {
		sloop_done();
		return 1;
	}
	if (!write_pid_file(cfg.pid_file)) {
		fprintf(stderr, "Failed to write pid file: %s\n", strerror(errno));
		sloop_done();
		return 1;
	}
	work.start();
	if (s.countdown >= 0) {
		run_pass(s);
		sloop_timeout_set(&s.tick, 1000);
		sloop_run();
	}
	unlink(cfg.pid_file.c_str());
	work.finish();
	sloop_signal_delete(&s.wind_up);
	sloop_done();
	return 0;
}

} // namespace bwc
