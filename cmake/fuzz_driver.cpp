// A small stand-in for libFuzzer's driver: replays every seed file, then
// mutates seeds at random (fixed start value, so a failure repeats) until
// the time budget is spent. Usage: <target> [-seconds=N] [-seed=N] [dir|file]...
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace
{

using input = std::vector<uint8_t>;

bool read_file(const std::string &path, input &out)
{
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return false;
	uint8_t buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		out.insert(out.end(), buf, buf + n);
	fclose(f);
	return true;
}

void collect(const std::string &path, std::vector<input> &seeds)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return;
	if (S_ISDIR(st.st_mode)) {
		DIR *d = opendir(path.c_str());
		if (!d)
			return;
		std::vector<std::string> names;
		while (dirent *e = readdir(d))
			if (e->d_name[0] != '.')
				names.emplace_back(e->d_name);
		closedir(d);
		std::sort(names.begin(), names.end());
		for (auto &n : names)
			collect(path + "/" + n, seeds);
		return;
	}
	input in;
	if (read_file(path, in))
		seeds.push_back(std::move(in));
}

void mutate(input &in, std::mt19937_64 &rng, const std::vector<input> &seeds)
{
	int rounds = 1 + rng() % 8;
	for (int r = 0; r < rounds; r++) {
		switch (rng() % 7) {
		case 0: // flip a bit
			if (!in.empty())
				in[rng() % in.size()] ^= uint8_t(1u << (rng() % 8));
			break;
		case 1: // random byte
			if (!in.empty())
				in[rng() % in.size()] = uint8_t(rng());
			break;
		case 2: // interesting byte
			if (!in.empty()) {
				static const uint8_t v[] = {0,   1,   0x7f, 0x80, 0xff,
				                            '"', '{', '[',  '\\', '\n'};
				in[rng() % in.size()] = v[rng() % sizeof(v)];
			}
			break;
		case 3: // insert bytes
		{
			size_t pos = in.empty() ? 0 : rng() % (in.size() + 1);
			size_t n = 1 + rng() % 8;
			for (size_t i = 0; i < n; i++)
				in.insert(in.begin() + pos, uint8_t(rng()));
		} break;
		case 4: // erase bytes
			if (!in.empty()) {
				size_t pos = rng() % in.size();
				size_t n = std::min<size_t>(in.size() - pos, 1 + rng() % 16);
				in.erase(in.begin() + pos, in.begin() + pos + n);
			}
			break;
		case 5: // truncate
			if (!in.empty())
				in.resize(rng() % in.size());
			break;
		case 6: // splice another seed
			if (!seeds.empty()) {
				const input &o = seeds[rng() % seeds.size()];
				if (!o.empty()) {
					size_t from = rng() % o.size();
					size_t n =
					        std::min<size_t>(o.size() - from, 1 + rng() % 64);
					size_t pos = in.empty() ? 0 : rng() % (in.size() + 1);
					in.insert(in.begin() + pos, o.begin() + from,
					          o.begin() + from + n);
				}
			}
			break;
		}
	}
}

} // namespace

int main(int argc, char **argv)
{
	double seconds = 10;
	uint64_t seed = 1;
	std::vector<input> seeds;
	for (int i = 1; i < argc; i++) {
		if (!strncmp(argv[i], "-seconds=", 9))
			seconds = atof(argv[i] + 9);
		else if (!strncmp(argv[i], "-seed=", 6))
			seed = strtoull(argv[i] + 6, nullptr, 0);
		else if (argv[i][0] == '-')
			; // libFuzzer flags we do not implement
		else
			collect(argv[i], seeds);
	}
	if (seeds.empty())
		seeds.push_back({});

	for (auto &s : seeds)
		LLVMFuzzerTestOneInput(s.data(), s.size());

	std::mt19937_64 rng(seed);
	auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
	unsigned long runs = 0;
	std::vector<input> pool = seeds;
	while (std::chrono::steady_clock::now() < deadline) {
		for (int k = 0; k < 256; k++) {
			input in = pool[rng() % pool.size()];
			mutate(in, rng, pool);
			LLVMFuzzerTestOneInput(in.data(), in.size());
			runs++;
			if (pool.size() < 4096 && rng() % 64 == 0)
				pool.push_back(std::move(in));
		}
	}
	printf("fuzz: %lu runs, %zu seeds, no crash\n", runs, seeds.size());
	return 0;
}
