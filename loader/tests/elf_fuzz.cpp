// The emulator's ELF reader takes any file it is given.
#include <cstddef>
#include <cstdint>

#include "elf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	elf_file f;
	std::string error;
	if (f.parse(std::vector<uint8_t>(data, data + size), error))
		f.symbol("startup");
	return 0;
}
