// Just enough of a big-endian ELF32 reader for boot images and the linked
// loader: the entry, the loadable segments and the symbols.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct elf_segment {
	uint32_t offset;
	uint32_t address;
	uint32_t file_size;
	uint32_t memory_size;
};

struct elf_symbol {
	std::string name;
	uint32_t value;
};

struct elf_file {
	std::vector<uint8_t> data;
	uint32_t entry = 0;
	std::vector<elf_segment> segments;
	std::vector<elf_symbol> symbols;

	bool parse(std::vector<uint8_t> bytes, std::string &error);
	bool load(const std::string &path, std::string &error);
	std::optional<uint32_t> symbol(const std::string &name) const;
};
