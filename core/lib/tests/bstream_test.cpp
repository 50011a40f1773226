#include <libsarn/bstream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

struct conn {
	bstream_fd sf;
	std::string got;
	int writes_done;
	int states;
	bool free_on_state;
	bool end_on_state;
	size_t end_after; // end the loop once this much arrived
};

conn *of(bstream *s)
{
	return static_cast<conn *>(s->priv);
}

void on_read(bstream *s, int)
{
	int len;
	char *p = bstream_get_read_buf(s, &len);
	of(s)->got.append(p, size_t(len));
	bstream_consume(s, len);
	if (of(s)->end_after && of(s)->got.size() >= of(s)->end_after)
		sloop_end();
}

void on_write(bstream *s, int)
{
	of(s)->writes_done++;
}

void on_state(bstream *s)
{
	conn *c = of(s);
	c->states++;
	if (c->free_on_state)
		bstream_free(s);
	if (c->end_on_state)
		sloop_end();
}

void open_conn(conn &c, int fd)
{
	bstream_fd_init(&c.sf, fd);
	c.sf.stream.priv = &c;
	c.sf.stream.notify_read = on_read;
	c.sf.stream.notify_write = on_write;
	c.sf.stream.notify_state = on_state;
}

struct bstream_test : ::testing::Test {
	int sv[2];
	void SetUp() override
	{
		ASSERT_EQ(sloop_init(), 0);
		ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
		// Small socket buffers so that writes are partial.
		int sz = 4096;
		setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sz, sizeof(sz));
		setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &sz, sizeof(sz));
	}
	void TearDown() override
	{
		if (sv[0] >= 0)
			close(sv[0]);
		if (sv[1] >= 0)
			close(sv[1]);
		sloop_done();
	}
};

TEST_F(bstream_test, large_transfer_through_full_socket_buffer)
{
	conn a{}, b{};
	open_conn(a, sv[0]);
	open_conn(b, sv[1]);
	std::string data;
	for (int i = 0; i < 200000; i++)
		data += char('a' + i % 26);
	std::string expect;
	// Mix raw writes and printf; the first write already exceeds what
	// the socket takes, so the rest queues.
	ASSERT_EQ(bstream_write(&a.sf.stream, data.data(), int(data.size())), int(data.size()));
	expect += data;
	for (int i = 0; i < 1000; i++) {
		ASSERT_GT(bstream_printf(&a.sf.stream, "line %d %s\n", i,
		                         i % 100 ? "" : data.c_str() + 190000),
		          0);
		expect += "line " + std::to_string(i) + " " + (i % 100 ? "" : data.substr(190000)) +
		          "\n";
	}
	EXPECT_GT(bstream_write_pending(&a.sf.stream), 0);
	b.end_after = expect.size();
	sloop_run_timeout(20000);
	EXPECT_EQ(b.got.size(), expect.size());
	EXPECT_TRUE(b.got == expect);
	// The write side drained and said so.
	sloop_cancelled = false;
	sloop_run_timeout(20);
	EXPECT_GE(a.writes_done, 1);
	EXPECT_EQ(a.sf.stream.w.data_bytes, 0);
	EXPECT_EQ(bstream_write_pending(&a.sf.stream), 0);
	bstream_free(&a.sf.stream);
	bstream_free(&b.sf.stream);
}

TEST_F(bstream_test, read_side_pauses_when_full_and_keeps_bytes)
{
	conn b{};
	open_conn(b, sv[1]);
	fcntl(sv[0], F_SETFL, O_NONBLOCK);
	// Reader that looks but does not consume: the 4096-byte read side fills.
	b.sf.stream.notify_read = [](bstream *s, int) { of(s)->writes_done++; };
	std::string data(10000, 'z');
	size_t off = 0;
	while (off < data.size()) {
		ssize_t n = write(sv[0], data.data() + off, data.size() - off);
		if (n <= 0)
			break;
		off += size_t(n);
		sloop_run_timeout(10);
	}
	int len;
	char *p = bstream_get_read_buf(&b.sf.stream, &len);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(len, 4096);
	EXPECT_TRUE(b.sf.stream.read_blocked);
	// Consuming resumes reading.
	std::string got;
	for (int i = 0; i < 50 && got.size() < off; i++) {
		p = bstream_get_read_buf(&b.sf.stream, &len);
		if (p) {
			got.append(p, size_t(len));
			bstream_consume(&b.sf.stream, len);
		}
		sloop_run_timeout(10);
	}
	EXPECT_EQ(got.size(), off);
	bstream_free(&b.sf.stream);
}

TEST_F(bstream_test, eof_delivers_rest_then_state_once)
{
	conn b{};
	open_conn(b, sv[1]);
	b.end_on_state = true;
	b.free_on_state = true;
	ASSERT_EQ(write(sv[0], "last words", 10), 10);
	close(sv[0]);
	sv[0] = -1;
	sloop_run_timeout(2000);
	EXPECT_EQ(b.got, "last words");
	EXPECT_EQ(b.states, 1);
	EXPECT_FALSE(b.sf.fd.registered);
}

TEST_F(bstream_test, write_to_closed_peer_is_a_write_error)
{
	conn a{};
	open_conn(a, sv[0]);
	a.end_on_state = true;
	close(sv[1]);
	sv[1] = -1;
	std::string data(100000, 'q');
	bstream_write(&a.sf.stream, data.data(), int(data.size()));
	sloop_run_timeout(2000);
	EXPECT_EQ(a.states, 1);
	EXPECT_TRUE(a.sf.stream.write_error || a.sf.stream.eof);
	EXPECT_EQ(bstream_write(&a.sf.stream, "x", 1), a.sf.stream.write_error ? -1 : 1);
	bstream_free(&a.sf.stream);
}

TEST_F(bstream_test, write_limit_refuses_without_queueing)
{
	conn a{};
	open_conn(a, sv[0]);
	a.sf.stream.w.max_buffers = 8; // 2048 bytes
	std::string big(1 << 20, 'x');
	int sent = 0;
	// Fill the socket and the queue up to the limit.
	while (bstream_write(&a.sf.stream, big.data(), 1000) == 1000)
		sent += 1000;
	EXPECT_GT(sent, 0);
	int queued = a.sf.stream.w.data_bytes;
	EXPECT_LE(queued, 2048);
	EXPECT_EQ(bstream_write(&a.sf.stream, big.data(), int(big.size())), -1);
	EXPECT_EQ(a.sf.stream.w.data_bytes, queued);
	EXPECT_FALSE(a.sf.stream.write_error);
	// Everything accepted arrives, nothing refused does.
	std::string got;
	char buf[65536];
	for (int i = 0; i < 200 && int(got.size()) < sent; i++) {
		sloop_run_timeout(5);
		ssize_t n;
		while ((n = recv(sv[1], buf, sizeof(buf), MSG_DONTWAIT)) > 0)
			got.append(buf, size_t(n));
	}
	EXPECT_EQ(int(got.size()), sent);
	bstream_free(&a.sf.stream);
}

} // namespace
