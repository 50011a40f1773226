// boot-emulator: boots a boot image on an emulated board and prints what it
// sends to the serial console.
//
//   boot-emulator IMAGE [--args A0,A1,A2,A3] [--load-at ADDRESS] [--stub ELF]
//                 [--dump ADDRESS:LENGTH:FILE]... [--count-instructions]
//
// Exit status: 0 when the started kernel stopped, 3 when the loader halted,
// 1 on a fault or time-out, 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "boot_machine.h"

namespace
{

struct dump_request {
	uint32_t address;
	uint32_t length;
	std::string path;
};

bool parse_number(const std::string &text, uint32_t &value)
{
	if (text.empty())
		return false;
	char *end = nullptr;
	unsigned long long v = std::strtoull(text.c_str(), &end, 0);
	if (*end != '\0' || v > 0xffffffffull)
		return false;
	value = static_cast<uint32_t>(v);
	return true;
}

bool parse_args(const std::string &text, uint32_t (&args)[4])
{
	size_t at = 0;
	for (int i = 0; i < 4; ++i) {
		size_t comma = text.find(',', at);
		if ((i < 3) != (comma != std::string::npos))
			return false;
		if (!parse_number(text.substr(at, comma - at), args[i]))
			return false;
		at = comma + 1;
	}
	return true;
}

bool parse_dump(const std::string &text, dump_request &d)
{
	size_t a = text.find(':');
	size_t b = a == std::string::npos ? a : text.find(':', a + 1);
	return b != std::string::npos && parse_number(text.substr(0, a), d.address) &&
	       parse_number(text.substr(a + 1, b - a - 1), d.length) &&
	       !(d.path = text.substr(b + 1)).empty();
}

int usage(const char *program)
{
	std::fprintf(stderr,
	             "usage: %s IMAGE [--args A0,A1,A2,A3] [--load-at ADDRESS] [--stub ELF]\n"
	             "       [--dump ADDRESS:LENGTH:FILE]... [--count-instructions]\n",
	             program);
	return 2;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2)
		return usage(argv[0]);
	boot_options options;
	std::string image_path = argv[1], stub_path;
	std::vector<dump_request> dumps;
	for (int i = 2; i < argc; ++i) {
		std::string name = argv[i];
		if (name == "--count-instructions") {
			options.count_instructions = true;
			continue;
		}
		if (i + 1 >= argc)
			return usage(argv[0]);
		std::string value = argv[++i];
		uint32_t address;
		dump_request d;
		if (name == "--args" && parse_args(value, options.args))
			continue;
		if (name == "--load-at" && parse_number(value, address)) {
			options.load_at = address;
			continue;
		}
		if (name == "--stub") {
			stub_path = value;
			continue;
		}
		if (name == "--dump" && parse_dump(value, d)) {
			dumps.push_back(d);
			continue;
		}
		return usage(argv[0]);
	}

	std::string error;
	elf_file image, stub;
	if (!image.load(image_path, error) ||
	    (!stub_path.empty() && !stub.load(stub_path, error))) {
		std::fprintf(stderr, "boot-emulator: %s\n", error.c_str());
		return 1;
	}
	boot_machine machine(options);
	if (!machine.load_image(image, error) ||
	    (!stub_path.empty() && !machine.load_extra(stub, error))) {
		std::fprintf(stderr, "boot-emulator: %s\n", error.c_str());
		return 1;
	}
	if (!stub_path.empty())
		machine.set_entry(stub.entry);

	boot_result result = machine.run();
	std::fwrite(machine.uart.transmitted.data(), 1, machine.uart.transmitted.size(), stdout);
	std::fflush(stdout);

	for (const dump_request &d : dumps) {
		std::vector<uint8_t> bytes = machine.read(d.address, d.length);
		std::ofstream out(d.path, std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char *>(bytes.data()),
		          static_cast<std::streamsize>(bytes.size()));
		if (bytes.size() != d.length || !out) {
			std::fprintf(stderr, "boot-emulator: cannot dump 0x%08x to %s\n", d.address,
			             d.path.c_str());
			return 1;
		}
	}

	static const char *ends[] = {"kernel stopped", "loader halted", "fault", "time-out"};
	std::fprintf(stderr, "boot-emulator: %s at 0x%08x%s%s; %zu cache operations",
	             ends[static_cast<int>(result.end)], result.pc,
	             result.fault.empty() ? "" : ": ", result.fault.c_str(),
	             machine.cache_ops.size());
	if (options.count_instructions)
		std::fprintf(stderr, "; %llu instructions",
		             static_cast<unsigned long long>(machine.instructions));
	std::fprintf(stderr, "\n");
	if (machine.uart.writes_while_busy || machine.uart.narrow_accesses)
		std::fprintf(stderr,
		             "boot-emulator: UART misuse: %llu stores while busy, %llu"
		             " accesses narrower than 32 bits\n",
		             static_cast<unsigned long long>(machine.uart.writes_while_busy),
		             static_cast<unsigned long long>(machine.uart.narrow_accesses));
	switch (result.end) {
	case boot_end::kernel_stopped:
		return 0;
	case boot_end::loader_halted:
		return 3;
	default:
		return 1;
	}
}
