// What the builder refuses because it could not boot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The kernel image is decoded from the load address up to, at most, the
// loader's copy.
bool check_kernel_size(uint64_t size, std::string &error);
// startup copies loader.bin, rounded up to whole cache lines, upward from the
// load address to the link address; the source must not reach the copy. An
// empty loader.bin has no code at the entry point.
bool check_loader_bin_size(uint64_t size, std::string &error);
// A stream the loader can take apart: a whole header and a decodable size.
bool check_stream(const std::vector<uint8_t> &stream, std::string &error);
