#include "boot_limits.h"

#include "loader/layout.h"

#include <cstdio>

namespace
{

constexpr uint64_t room_below_copy = loader::link_address - loader::load_address;

std::string hex(uint32_t v)
{
	char text[16];
	std::snprintf(text, sizeof(text), "0x%08x", v);
	return text;
}

} // namespace

bool check_kernel_size(uint64_t size, std::string &error)
{
	if (size == 0) {
		error = "the kernel image is empty";
		return false;
	}
	if (size > room_below_copy) {
		error = "a kernel image of " + std::to_string(size) + " bytes at " +
		        hex(loader::load_address) + " would overlap the loader's copy at " +
		        hex(loader::link_address) + " (at most " + std::to_string(room_below_copy) +
		        " bytes)";
		return false;
	}
	return true;
}

bool check_loader_bin_size(uint64_t size, std::string &error)
{
	// The image's entry point is the first word of loader.bin.
	if (size == 0) {
		error = "the loader.bin is empty";
		return false;
	}
	uint64_t copied = (size + loader::cache_line - 1) & ~uint64_t(loader::cache_line - 1);
	if (copied > room_below_copy) {
		error = "a loader.bin of " + std::to_string(size) + " bytes loaded at " +
		        hex(loader::load_address) + " would overlap its copy at " +
		        hex(loader::link_address);
		return false;
	}
	return true;
}

bool check_stream(const std::vector<uint8_t> &stream, std::string &error)
{
	// The range coder takes five bytes behind the header before anything else.
	if (stream.size() < loader::lzma_header_size + 5) {
		error = "the LZMA stream is shorter than its header";
		return false;
	}
	uint32_t size = 0;
	for (int i = 0; i < 4; ++i)
		size |= uint32_t(stream[5 + i]) << (8 * i);
	// The loader decodes the low word of the size.
	return check_kernel_size(size, error);
}
