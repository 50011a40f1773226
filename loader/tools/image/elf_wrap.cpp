#include "elf_wrap.h"

#include <cstring>

#include "loader/layout.h"

namespace
{

constexpr uint32_t elf_header_size = 52;
constexpr uint32_t program_header_size = 32;
constexpr uint32_t section_header_size = 40;
constexpr uint32_t symbol_size = 16;
constexpr uint32_t segment_offset = 0x1000;

constexpr char strtab[] = "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start"
                          "\0_binary_loader_bin_end";
constexpr char shstrtab[] = "\0.symtab\0.strtab\0.shstrtab\0.text";
// Both tables end in a NUL, which the literals supply.
constexpr uint32_t strtab_size = sizeof(strtab);
constexpr uint32_t shstrtab_size = sizeof(shstrtab);
static_assert(strtab_size == 0x51 && shstrtab_size == 0x21);

enum : uint32_t { name_startup = 1, name_size = 9, name_start = 33, name_end = 58 };
enum : uint32_t { sh_symtab = 1, sh_strtab = 9, sh_shstrtab = 17, sh_text = 27 };

constexpr uint16_t shn_abs = 0xfff1;
constexpr uint8_t local_section = 0x03;
constexpr uint8_t global_notype = 0x10;

struct symbol {
	uint32_t name, value, size;
	uint8_t info;
	uint16_t section;
};

struct section {
	uint32_t name, type, flags, address, offset, size, link, info, align, entry_size;
};

struct writer {
	std::vector<uint8_t> &out;
	uint32_t at;

	void u8(uint8_t v)
	{
		out[at++] = v;
	}
	void u16(uint16_t v)
	{
		u8(uint8_t(v >> 8));
		u8(uint8_t(v));
	}
	void u32(uint32_t v)
	{
		u16(uint16_t(v >> 16));
		u16(uint16_t(v));
	}
};

constexpr uint32_t align4(uint32_t v)
{
	return (v + 3) & ~3u;
}

} // namespace

boot_image_layout boot_image_layout_for(uint32_t loader_bin_size)
{
	boot_image_layout l{};
	l.loader_offset = segment_offset;
	l.symtab_offset = align4(segment_offset + loader_bin_size);
	l.strtab_offset = l.symtab_offset + 6 * symbol_size;
	l.shstrtab_offset = l.strtab_offset + strtab_size;
	l.section_headers_offset = align4(l.shstrtab_offset + shstrtab_size);
	l.file_size = l.section_headers_offset + 5 * section_header_size;
	return l;
}

std::vector<uint8_t> wrap_boot_image(const std::vector<uint8_t> &loader_bin)
{
	const uint32_t size = static_cast<uint32_t>(loader_bin.size());
	const uint32_t base = loader::load_address;
	const boot_image_layout l = boot_image_layout_for(size);
	std::vector<uint8_t> out(l.file_size, 0);

	writer w{out, 0};
	static const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1, 2, 1, 0};
	for (uint8_t b : ident)
		w.u8(b);
	w.u16(2); // executable
	w.u16(8); // MIPS
	w.u32(1);
	w.u32(base); // entry: startup
	w.u32(elf_header_size);
	w.u32(l.section_headers_offset);
	w.u32(0); // no architecture level recorded
	w.u16(elf_header_size);
	w.u16(program_header_size);
	w.u16(1);
	w.u16(section_header_size);
	w.u16(5);
	w.u16(4);

	// The loader clears its own BSS: memory size equals file size.
	w.u32(1);
	w.u32(segment_offset);
	w.u32(base);
	w.u32(base);
	w.u32(size);
	w.u32(size);
	w.u32(5); // read, execute
	w.u32(0x1000);

	std::memcpy(out.data() + l.loader_offset, loader_bin.data(), size);

	const symbol symbols[6] = {
	        {0, 0, 0, 0, 0},
	        {0, base, 0, local_section, 1},
	        {name_startup, base, 0, global_notype, 1},
	        {name_size, size, 0, global_notype, shn_abs},
	        {name_start, base, 0, global_notype, 1},
	        {name_end, base + size, 0, global_notype, 1},
	};
	w.at = l.symtab_offset;
	for (const symbol &s : symbols) {
		w.u32(s.name);
		w.u32(s.value);
		w.u32(s.size);
		w.u8(s.info);
		w.u8(0);
		w.u16(s.section);
	}
	std::memcpy(out.data() + l.strtab_offset, strtab, strtab_size);
	std::memcpy(out.data() + l.shstrtab_offset, shstrtab, shstrtab_size);

	const section sections[5] = {
	        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
	        {sh_text, 1, 6, base, segment_offset, size, 0, 0, 1, 0},
	        {sh_symtab, 2, 0, 0, l.symtab_offset, 6 * symbol_size, 3, 2, 4, symbol_size},
	        {sh_strtab, 3, 0, 0, l.strtab_offset, strtab_size, 0, 0, 1, 0},
	        {sh_shstrtab, 3, 0, 0, l.shstrtab_offset, shstrtab_size, 0, 0, 1, 0},
	};
	w.at = l.section_headers_offset;
	for (const section &s : sections) {
		w.u32(s.name);
		w.u32(s.type);
		w.u32(s.flags);
		w.u32(s.address);
		w.u32(s.offset);
		w.u32(s.size);
		w.u32(s.link);
		w.u32(s.info);
		w.u32(s.align);
		w.u32(s.entry_size);
	}
	return out;
}
