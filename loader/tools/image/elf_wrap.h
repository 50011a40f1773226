// The boot image: loader.bin wrapped as a big-endian MIPS ELF executable
// with one loadable segment at the load address and the section header
// table as the last part of the file.
#pragma once

#include <cstdint>
#include <vector>

struct boot_image_layout {
	uint32_t loader_offset;
	uint32_t symtab_offset;
	uint32_t strtab_offset;
	uint32_t shstrtab_offset;
	uint32_t section_headers_offset;
	uint32_t file_size;
};

boot_image_layout boot_image_layout_for(uint32_t loader_bin_size);
std::vector<uint8_t> wrap_boot_image(const std::vector<uint8_t> &loader_bin);
