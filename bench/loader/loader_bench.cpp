// Loader measurements, each against a peer in the same run:
//  - guest instructions from the loader's entry to the kernel jump, per
//    decompressed byte (deterministic on the emulated board);
//  - the loader's decoder built for the host against xz's liblzma decoding
//    the same stream;
//  - the builder's stream size against xz -9e with the same lc, lp, pb.
// Decoding runs in alternating rounds; the figures are the medians.
//
//   loader-bench --image BOOT --loader-elf ELF --kernel KERNEL --stream STREAM [--repeat N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <lzma.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "boot_machine.h"
#include "loader/lzma_decode.h"

namespace
{

std::vector<uint8_t> read_all(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in) {
		std::fprintf(stderr, "loader-bench: cannot read %s\n", path.c_str());
		std::exit(1);
	}
	return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool decode_ours(const std::vector<uint8_t> &stream, std::vector<uint8_t> &out)
{
	uint32_t d = stream[0];
	lzma_decoder_state state{d % 9, (d / 9) % 5, d / 45, nullptr};
	std::vector<CLzmaProb> probs(lzma_probs_count(state.lc, state.lp), lzma_prob_initial);
	state.probs = probs.data();
	return lzma_decode(state, stream.data() + 13, stream.size() - 13, out.data(), out.size());
}

bool decode_liblzma(const std::vector<uint8_t> &stream, std::vector<uint8_t> &out)
{
	lzma_stream s = LZMA_STREAM_INIT;
	if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK)
		return false;
	s.next_in = stream.data();
	s.avail_in = stream.size();
	s.next_out = out.data();
	s.avail_out = out.size();
	lzma_ret r = lzma_code(&s, LZMA_FINISH);
	lzma_end(&s);
	return (r == LZMA_STREAM_END || r == LZMA_OK) && s.avail_out == 0;
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

long xz_size(const std::string &kernel)
{
	std::string command =
	        "xz --format=lzma --lzma1=preset=9e,lc=1,lp=2,pb=2 -c '" + kernel + "' | wc -c";
	FILE *p = popen(command.c_str(), "r");
	long size = -1;
	if (!p || std::fscanf(p, "%ld", &size) != 1)
		size = -1;
	if (p)
		pclose(p);
	return size;
}

} // namespace

int main(int argc, char **argv)
{
	std::string image, loader_elf, kernel_path, stream_path;
	int repeat = 9;
	for (int i = 1; i + 1 < argc; i += 2) {
		std::string name = argv[i], value = argv[i + 1];
		if (name == "--image")
			image = value;
		else if (name == "--loader-elf")
			loader_elf = value;
		else if (name == "--kernel")
			kernel_path = value;
		else if (name == "--stream")
			stream_path = value;
		else if (name == "--repeat")
			repeat = std::atoi(value.c_str());
	}
	if (image.empty() || loader_elf.empty() || kernel_path.empty() || stream_path.empty() ||
	    repeat < 1) {
		std::fprintf(stderr,
		             "usage: %s --image BOOT --loader-elf ELF --kernel KERNEL"
		             " --stream STREAM [--repeat N]\n",
		             argv[0]);
		return 2;
	}
	std::vector<uint8_t> kernel = read_all(kernel_path), stream = read_all(stream_path);

	// Guest instructions up to the kernel jump.
	elf_file boot_image, linked;
	std::string error;
	if (!boot_image.load(image, error) || !linked.load(loader_elf, error)) {
		std::fprintf(stderr, "loader-bench: %s\n", error.c_str());
		return 1;
	}
	boot_options options;
	options.count_instructions = true;
	boot_machine machine(options);
	if (!machine.load_image(boot_image, error)) {
		std::fprintf(stderr, "loader-bench: %s\n", error.c_str());
		return 1;
	}
	uint64_t to_jump = 0;
	machine.on_reach(*linked.symbol("enter_kernel"),
	                 [&](boot_machine &m) { to_jump = m.instructions; });
	boot_result r = machine.run();
	if (r.end != boot_end::kernel_stopped || to_jump == 0) {
		std::fprintf(stderr, "loader-bench: the image did not boot\n");
		return 1;
	}
	std::printf("Loader: build %s, host decoder %s\n", BENCH_BUILD,
	            LOADER_DECODER_OPTIMISATION);
	std::printf("kernel image: %zu bytes, stream %zu bytes\n", kernel.size(), stream.size());
	std::printf("guest instructions entry to kernel jump: %llu (%.2f per decompressed byte)\n",
	            static_cast<unsigned long long>(to_jump), double(to_jump) / kernel.size());

	// Host decoding in alternating rounds, so both see the same machine state.
	std::vector<uint8_t> out(kernel.size());
	std::vector<double> ours, theirs;
	for (int i = 0; i < repeat; ++i) {
		auto t = std::chrono::steady_clock::now();
		if (!decode_ours(stream, out) || out != kernel) {
			std::fprintf(stderr, "loader-bench: the loader's decoder failed\n");
			return 1;
		}
		ours.push_back(seconds_since(t));
		t = std::chrono::steady_clock::now();
		if (!decode_liblzma(stream, out) || out != kernel) {
			std::fprintf(stderr, "loader-bench: liblzma failed\n");
			return 1;
		}
		theirs.push_back(seconds_since(t));
	}
	double a = median(ours), b = median(theirs);
	std::printf("host decode, median of %d: liblzma %.1f MB/s, loader decoder %.1f MB/s,"
	            " time ratio %.3f (loader / liblzma)\n",
	            repeat, kernel.size() / b / 1e6, kernel.size() / a / 1e6, a / b);

	long xz = xz_size(kernel_path);
	if (xz <= 0) {
		std::fprintf(stderr, "loader-bench: xz failed\n");
		return 1;
	}
	std::printf("compressed size: xz -9e %ld bytes, builder %zu bytes, ratio %.4f"
	            " (builder / xz)\n",
	            xz, stream.size(), double(stream.size()) / xz);
	return 0;
}
