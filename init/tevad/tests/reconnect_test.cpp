// The bus helper that keeps a daemon connected, against a real veskd that
// goes away and comes back.
#include <libvesk.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct bus_daemon {
	std::string socket;
	pid_t pid = -1;

	void start()
	{
		std::string veskd = std::string(getenv("BUILD_DIR")) + "/bus/veskd";
		pid = fork();
		if (pid == 0) {
			execl(veskd.c_str(), "veskd", "-s", socket.c_str(), "-A", "/nonexistent",
			      nullptr);
			_exit(127);
		}
	}
	void stop()
	{
		kill(pid, SIGTERM);
		waitpid(pid, nullptr, 0);
		pid = -1;
	}
};

struct owner {
	vesk_auto_connect ac{};
	vesk_object obj{};
	int connects = 0, firsts = 0, losses = 0;
};

const vesk_object_type test_type = {"reconnect-test", nullptr, 0};

void on_connected(vesk_auto_connect *ac, bool first)
{
	owner *o = container_of(ac, owner, ac);
	o->connects++;
	if (first) {
		o->firsts++;
		o->obj.name = "reconnect.test";
		o->obj.type = &test_type;
		vesk_add_object(ac->ctx, &o->obj);
	}
	sloop_end();
}

void on_lost(vesk_auto_connect *ac)
{
	container_of(ac, owner, ac)->losses++;
}

// Whether another client finds the object.
bool published(const std::string &socket)
{
	vesk_context *c = vesk_connect(socket.c_str());
	if (!c)
		return false;
	uint32_t id;
	bool found = vesk_lookup_id(c, "reconnect.test", &id) == VESK_STATUS_OK;
	vesk_free(c);
	return found;
}

TEST(bus_reconnect, connects_late_and_again_after_the_daemon_restarts)
{
	char dir[] = "/tmp/reconnect-XXXXXX";
	ASSERT_TRUE(mkdtemp(dir));
	bus_daemon d;
	d.socket = std::string(dir) + "/vesk.sock";
	ASSERT_EQ(sloop_init(), 0);
	sloop_timeout guard{};
	guard.cb = [](sloop_timeout *) { sloop_end(); };

	// the daemon is not there yet: the helper keeps trying
	owner o;
	o.ac.path = d.socket.c_str();
	o.ac.connected = on_connected;
	o.ac.lost = on_lost;
	vesk_auto_connect_start(&o.ac);
	EXPECT_EQ(o.connects, 0);
	sloop_run_timeout(300);
	EXPECT_EQ(o.connects, 0);
	d.start();
	sloop_timeout_set(&guard, 10000);
	sloop_run();
	ASSERT_EQ(o.connects, 1);
	EXPECT_EQ(o.firsts, 1);
	EXPECT_TRUE(published(d.socket));

	// restart: lost, then connected again, the object registered anew
	d.stop();
	d.start();
	sloop_cancelled = false;
	sloop_run();
	EXPECT_TRUE(guard.pending) << "no reconnection";
	EXPECT_EQ(o.losses, 1);
	EXPECT_EQ(o.connects, 2);
	EXPECT_EQ(o.firsts, 1);
	EXPECT_TRUE(published(d.socket));

	// stopped: a loss no longer ends or disturbs the loop
	vesk_auto_connect_stop(&o.ac);
	d.stop();
	sloop_cancelled = false;
	sloop_run_timeout(300);
	EXPECT_FALSE(sloop_cancelled);
	EXPECT_EQ(o.losses, 1);

	sloop_timeout_cancel(&guard);
	vesk_free(o.ac.ctx);
	sloop_done();
	rmdir(dir);
}

} // namespace
