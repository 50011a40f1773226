#include "elf_file.h"

#include <fstream>
#include <iterator>

namespace
{

uint32_t be32(const std::vector<uint8_t> &d, size_t at)
{
	return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 |
	       d[at + 3];
}

uint16_t be16(const std::vector<uint8_t> &d, size_t at)
{
	return uint16_t(d[at] << 8 | d[at + 1]);
}

bool inside(const std::vector<uint8_t> &d, uint64_t offset, uint64_t length)
{
	return offset <= d.size() && length <= d.size() - offset;
}

} // namespace

bool elf_file::parse(std::vector<uint8_t> bytes, std::string &error)
{
	data = std::move(bytes);
	segments.clear();
	symbols.clear();
	if (data.size() < 52 || data[0] != 0x7f || data[1] != 'E' || data[2] != 'L' ||
	    data[3] != 'F') {
		error = "not an ELF file";
		return false;
	}
	if (data[4] != 1 || data[5] != 2 || be16(data, 18) != 8) {
		error = "not a 32-bit big-endian MIPS ELF file";
		return false;
	}
	entry = be32(data, 24);
	uint32_t phoff = be32(data, 28), shoff = be32(data, 32);
	uint16_t phentsize = be16(data, 42), phnum = be16(data, 44);
	uint16_t shentsize = be16(data, 46), shnum = be16(data, 48);

	if (phnum && (phentsize < 32 || !inside(data, phoff, uint64_t(phentsize) * phnum))) {
		error = "program headers lie outside the file";
		return false;
	}
	for (unsigned i = 0; i < phnum; ++i) {
		size_t at = phoff + size_t(i) * phentsize;
		if (be32(data, at) != 1)
			continue;
		elf_segment s{be32(data, at + 4), be32(data, at + 8), be32(data, at + 16),
		              be32(data, at + 20)};
		if (!inside(data, s.offset, s.file_size) || s.memory_size < s.file_size) {
			error = "a loadable segment lies outside the file";
			return false;
		}
		segments.push_back(s);
	}

	if (shoff == 0 || shnum == 0)
		return true;
	if (shentsize < 40 || !inside(data, shoff, uint64_t(shentsize) * shnum)) {
		error = "section headers lie outside the file";
		return false;
	}
	for (unsigned i = 0; i < shnum; ++i) {
		size_t at = shoff + size_t(i) * shentsize;
		if (be32(data, at + 4) != 2) // symbol table
			continue;
		uint32_t off = be32(data, at + 16), size = be32(data, at + 20);
		uint32_t link = be32(data, at + 24);
		if (link >= shnum || !inside(data, off, size)) {
			error = "bad symbol table";
			return false;
		}
		size_t str_at = shoff + size_t(link) * shentsize;
		uint32_t str_off = be32(data, str_at + 16), str_size = be32(data, str_at + 20);
		if (!inside(data, str_off, str_size)) {
			error = "bad string table";
			return false;
		}
		for (uint32_t s = 0; s + 16 <= size; s += 16) {
			uint32_t name = be32(data, off + s);
			if (name >= str_size)
				continue;
			std::string text;
			for (uint32_t c = str_off + name; c < str_off + str_size && data[c]; ++c)
				text.push_back(static_cast<char>(data[c]));
			if (!text.empty())
				symbols.push_back({text, be32(data, off + s + 4)});
		}
	}
	return true;
}

bool elf_file::load(const std::string &path, std::string &error)
{
	std::ifstream in(path, std::ios::binary);
	if (!in) {
		error = path + ": cannot open";
		return false;
	}
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
	if (!parse(std::move(bytes), error)) {
		error = path + ": " + error;
		return false;
	}
	return true;
}

std::optional<uint32_t> elf_file::symbol(const std::string &name) const
{
	for (const elf_symbol &s : symbols)
		if (s.name == name)
			return s.value;
	return std::nullopt;
}
