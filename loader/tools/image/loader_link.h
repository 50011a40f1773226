// Links the cross-built loader object with an LZMA-alone stream into
// loader.bin, using the mips-linux-gnu binutils.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct loader_link_tools {
	std::string ld = "mips-linux-gnu-ld";
	std::string objcopy = "mips-linux-gnu-objcopy";
	std::string object; // loader.o
	std::string script; // loader.lds
};

// work_dir receives stream.lzma, loader.elf and loader.bin.
bool link_loader(const loader_link_tools &tools, const std::vector<uint8_t> &stream,
                 const std::string &work_dir, std::vector<uint8_t> &loader_bin, std::string &error);
