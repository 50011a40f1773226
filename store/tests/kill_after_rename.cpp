// Preloaded into dalk by the commit tests: with DALK_TEST_KILL_AFTER_RENAME=N
// the process kills itself right after its N-th successful rename, which
// stops a commit exactly between two of its steps.
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>

extern "C" int rename(const char *from, const char *to)
{
	using rename_fn = int (*)(const char *, const char *);
	static rename_fn real = reinterpret_cast<rename_fn>(dlsym(RTLD_NEXT, "rename"));
	static int done = 0;
	int r = real(from, to);
	const char *n = getenv("DALK_TEST_KILL_AFTER_RENAME");
	if (r == 0 && n && ++done == atoi(n))
		raise(SIGKILL);
	return r;
}
