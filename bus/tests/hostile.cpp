// vesk-test-hostile <socket> <object> <method> <seconds>: one unprivileged
// client doing its worst for a bounded time, all at once: megabyte calls to
// a method as fast as they are taken, frames that never end, and as many
// idle connections as the daemon accepts. Prints what became of its calls.
#include <libvesk.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int flood_conns = 4, calls_per_conn = 8, partial_conns = 24, hog_conns = 200;

struct stats {
	long ok, refused, other;
} st;

struct flood_call {
	vesk_request req;
	vesk_context *ctx;
	uint32_t id;
};

const char *method;
blob_buf payload;

void issue(flood_call *f);

void done(vesk_request *req, int ret)
{
	auto *f = container_of(req, flood_call, req);
	if (ret == VESK_STATUS_OK)
		st.ok++;
	else if (ret == VESK_STATUS_UNKNOWN_ERROR)
		st.refused++;
	else
		st.other++;
	issue(f);
}

void issue(flood_call *f)
{
	if (vesk_invoke_async(f->ctx, f->id, method, payload.head, &f->req))
		return;
	f->req.complete_cb = done;
}

int raw_connect(const char *path)
{
	int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	sockaddr_un a{};
	a.sun_family = AF_UNIX;
	snprintf(a.sun_path, sizeof(a.sun_path), "%s", path);
	if (s >= 0 && connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) < 0) {
		close(s);
		s = -1;
	}
	return s;
}

double now()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 5) {
		fprintf(stderr, "Usage: %s <socket> <object> <method> <seconds>\n", argv[0]);
		return 1;
	}
	const char *sock = argv[1];
	method = argv[3];
	double until = now() + atof(argv[4]);
	sloop_init();

	// Calls of almost the largest message size.
	blob_buf_init(&payload, 0);
	blobval_add_string(&payload, "pad", std::string(1000000, 'x').c_str());
	std::vector<flood_call> calls(flood_conns * calls_per_conn);
	std::vector<vesk_context *> ctxs;
	for (int i = 0; i < flood_conns; i++) {
		vesk_context *ctx = vesk_connect(sock);
		if (ctx)
			ctxs.push_back(ctx);
		uint32_t id;
		if (!ctx || vesk_lookup_id(ctx, argv[2], &id)) {
			fprintf(stderr, "flood: cannot reach %s\n", argv[2]);
			return 2;
		}
		vesk_add_sloop(ctx);
		for (int j = 0; j < calls_per_conn; j++) {
			flood_call &f = calls[size_t(i * calls_per_conn + j)];
			f.ctx = ctx;
			f.id = id;
			issue(&f);
		}
	}

	// Frames that claim a megabyte and stop short of their end.
	std::vector<uint8_t> frame(990000, 0);
	frame[1] = 4; // a call
	uint32_t len = htobe32(1000000);
	memcpy(&frame[8], &len, 4);
	std::vector<int> partial;
	std::vector<size_t> sent;
	for (int i = 0; i < partial_conns; i++)
		if (int s = raw_connect(sock); s >= 0) {
			partial.push_back(s);
			sent.push_back(0);
		}

	// Idle connections, beyond what one user may hold.
	std::vector<int> hog;
	for (int i = 0; i < hog_conns; i++)
		if (int s = raw_connect(sock); s >= 0)
			hog.push_back(s);

	while (now() < until) {
		sloop_run_timeout(20);
		sloop_cancelled = false;
		for (size_t i = 0; i < partial.size(); i++) {
			if (sent[i] == frame.size())
				continue;
			ssize_t n =
			        write(partial[i], frame.data() + sent[i], frame.size() - sent[i]);
			if (n > 0)
				sent[i] += size_t(n);
		}
	}
	printf("flood ok=%ld refused=%ld other=%ld; %zu connections opened\n", st.ok, st.refused,
	       st.other, partial.size() + hog.size());
	for (vesk_context *c : ctxs)
		vesk_free(c);
	for (int s : partial)
		close(s);
	for (int s : hog)
		close(s);
	blob_buf_free(&payload);
	sloop_done();
	return 0;
}
