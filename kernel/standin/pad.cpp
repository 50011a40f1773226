// Pads the stand-in kernel to a given size with deterministic filler that
// compresses about as well as a real kernel image: literals from a skewed
// alphabet mixed with repeats of earlier data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

struct filler_random {
	uint64_t state = 0x9e3779b97f4a7c15ull;
	uint32_t next()
	{
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		return static_cast<uint32_t>(state >> 16);
	}
};

void append_filler(std::vector<uint8_t> &image, size_t size)
{
	filler_random rnd;
	while (image.size() < size) {
		size_t left = size - image.size();
		uint32_t r = rnd.next();
		if ((r & 3) != 0 && image.size() > 64) {
			size_t distance =
			        1 + rnd.next() % (image.size() < 65536 ? image.size() : 65536);
			size_t length = 3 + rnd.next() % 48;
			if (length > left)
				length = left;
			size_t from = image.size() - distance;
			for (size_t i = 0; i < length; ++i)
				image.push_back(image[from + i]);
		} else {
			size_t length = 1 + rnd.next() % 8;
			for (size_t i = 0; i < length && image.size() < size; ++i) {
				uint32_t v = rnd.next();
				// Small values dominate, as in machine code and tables.
				image.push_back(static_cast<uint8_t>((v & 0x100) ? v & 0x0f : v));
			}
		}
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 4) {
		std::fprintf(stderr, "usage: %s KERNEL.bin OUTPUT SIZE\n", argv[0]);
		return 2;
	}
	std::ifstream in(argv[1], std::ios::binary);
	if (!in) {
		std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
		return 1;
	}
	std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
	char *end = nullptr;
	unsigned long long size = std::strtoull(argv[3], &end, 0);
	if (*argv[3] == '\0' || *end != '\0' || size < image.size()) {
		std::fprintf(stderr, "%s: size %s is not a number of at least %zu\n", argv[0],
		             argv[3], image.size());
		return 1;
	}
	append_filler(image, size);
	std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(image.data()),
	          static_cast<std::streamsize>(image.size()));
	out.close();
	if (!out) {
		std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
		return 1;
	}
	return 0;
}
