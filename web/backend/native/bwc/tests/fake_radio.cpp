// A stand-in for the wireless library: a backend for names starting with
// "wl" whose bit rate is FAKE_RATE, whose signal is -60 dBm and which has no
// noise operation. Its finish function marks the file named by
// BWC_FAKE_FINISHED.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <polvex.h>

namespace
{

int bitrate(const char *, int *buf)
{
	*buf = FAKE_RATE;
	return 0;
}

int signal_dbm(const char *, int *buf)
{
	*buf = -60;
	return 0;
}

struct polvex_ops make_ops()
{
	struct polvex_ops ops = {};
	ops.name = "fake";
	ops.bitrate = bitrate;
	ops.signal = signal_dbm;
	return ops;
}

const struct polvex_ops fake_ops = make_ops();

} // namespace

extern "C" __attribute__((visibility("default"))) const struct polvex_ops *
polvex_backend(const char *ifname)
{
	return strncmp(ifname, "wl", 2) ? nullptr : &fake_ops;
}

extern "C" __attribute__((visibility("default"))) void polvex_finish(void)
{
	if (const char *path = getenv("BWC_FAKE_FINISHED"))
		if (FILE *f = fopen(path, "a")) {
			fputs("finished\n", f);
			fclose(f);
		}
}
