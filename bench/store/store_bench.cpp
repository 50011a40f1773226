// Load and commit time of packages with 1,000 and 10,000 sections: load the
// package, change one option in every section, stage the changes and
// commit (which re-reads the file, replays the staged changes, writes and
// syncs the new file and loads it again). There is no peer: the figure to
// compare with is the package ten times smaller, and the ratios show how
// the cost grows with the package (linear growth gives 10). Prints the
// build type too. `--smoke` runs small sizes once.
#include <libdalk/dalk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t)
{
	return std::chrono::duration<double>(clock_type::now() - t).count();
}

struct figures {
	double load = 0, commit = 0;
};

bool run_once(const std::string &root, int sections, figures &f)
{
	std::string conf = root + "/config", delta = root + "/delta";
	std::string cmd = "rm -rf " + conf + " " + delta + " && mkdir -p " + conf;
	if (system(cmd.c_str()) != 0)
		return false;
	{
		std::ofstream out(conf + "/bench");
		for (int i = 0; i < sections; i++)
			out << "config host 'h" << i << "'\n\toption name 'host" << i
			    << "'\n\toption ip '10." << (i >> 16) << '.' << ((i >> 8) & 255) << '.'
			    << (i & 255) << "'\n\tlist tag 'a'\n\tlist tag 'b'\n\n";
	}
	dalk_context *ctx = dalk_alloc_context();
	dalk_set_confdir(ctx, conf.c_str());
	dalk_set_savedir(ctx, delta.c_str());
	auto t = clock_type::now();
	dalk_package *p;
	if (dalk_load(ctx, "bench", &p) != DALK_OK)
		return false;
	f.load += seconds_since(t);

	t = clock_type::now();
	dalk_foreach_section(p, s)
	{
		dalk_ptr ptr{};
		ptr.p = p;
		ptr.s = s;
		ptr.option = "ip";
		ptr.value = "192.0.2.1";
		if (dalk_set(ctx, &ptr) != DALK_OK)
			return false;
	}
	if (dalk_save(ctx, p) != DALK_OK || dalk_commit(ctx, &p, false) != DALK_OK)
		return false;
	f.commit += seconds_since(t);
	dalk_free_context(ctx);
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	bool smoke = argc > 1 && !strcmp(argv[1], "--smoke");
	const int small = smoke ? 100 : 1000, large = smoke ? 1000 : 10000;
	const int repeats = smoke ? 1 : 5;
	char tmpl[] = "/tmp/dalk-bench-XXXXXX";
	if (!mkdtemp(tmpl)) {
		perror("mkdtemp");
		return 1;
	}
	std::string root = tmpl;
	figures a, b;
	bool ok = true;
	for (int i = 0; i < repeats && ok; i++)
		ok = run_once(root, small, a) && run_once(root, large, b);
	std::string cmd = "rm -rf " + root;
	if (system(cmd.c_str()) != 0)
		perror("rm");
	if (!ok) {
		fprintf(stderr, "store_bench: a store call failed\n");
		return 1;
	}
	auto ms = [&](double s) { return s / repeats * 1000; };
	printf("Store load+commit, mean of %d runs; build %s\n", repeats, BENCH_BUILD);
	printf("%6d sections: load %8.2f ms, change+commit %8.2f ms, total %8.2f ms\n", small,
	       ms(a.load), ms(a.commit), ms(a.load + a.commit));
	printf("%6d sections: load %8.2f ms, change+commit %8.2f ms, total %8.2f ms\n", large,
	       ms(b.load), ms(b.commit), ms(b.load + b.commit));
	double ratio = (b.load + b.commit) / (a.load + a.commit);
	printf("ratio %d/%d sections: load %.2f, commit %.2f, total %.2f (linear growth: %.0f)\n",
	       large, small, b.load / a.load, b.commit / a.commit, ratio,
	       static_cast<double>(large) / small);
	return 0;
}
