#include "boot_machine.h"

#include <algorithm>
#include <unicorn/unicorn.h>

#include "loader/layout.h"

namespace
{

constexpr uint32_t ram_base = 0x80000000; // KSEG0 view of physical 0
constexpr uint32_t uart_window = 0x1000;
constexpr uint32_t branch_to_self = 0x1000ffff; // b . (delay slot follows)

bool is_cache_instruction(uint32_t word)
{
	return (word >> 26) == 0x2f;
}

uint64_t uart_read(uc_engine *, uint64_t offset, unsigned size, void *data)
{
	return static_cast<uart16550 *>(data)->read(offset, size);
}

void uart_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *data)
{
	static_cast<uart16550 *>(data)->write(offset, size, value);
}

} // namespace

boot_machine::boot_machine(const boot_options &options) : options_(options)
{
	if (uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN),
	            &uc_) != UC_ERR_OK) {
		uc_ = nullptr;
		return;
	}
	// The board's SoC has a 74K core.
	uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_74KF);
	uc_mem_map(uc_, ram_base, options_.ram_size, UC_PROT_ALL);
	std::vector<uint8_t> fill(1u << 20, options_.ram_fill);
	for (uint32_t at = 0; at < options_.ram_size; at += fill.size())
		uc_mem_write(uc_, ram_base + at, fill.data(),
		             std::min<size_t>(fill.size(), options_.ram_size - at));
	uc_mmio_map(uc_, loader::uart_base, uart_window, uart_read, &uart, uart_write, &uart);

	uc_hook h;
	uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block), this, 1, 0);
	uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), this, 1, 0);
	uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(on_invalid), this, 1, 0);
}

boot_machine::~boot_machine()
{
	if (uc_)
		uc_close(uc_);
}

void boot_machine::add_code_hook(uint32_t begin, uint32_t end, void *callback, void *data)
{
	uc_hook h;
	uc_hook_add(uc_, &h, UC_HOOK_CODE, callback, data, begin, end);
}

bool boot_machine::load_extra(const elf_file &code, std::string &error)
{
	if (!uc_) {
		error = "cannot start the CPU emulator";
		return false;
	}
	for (const elf_segment &s : code.segments) {
		if (s.address < ram_base || s.memory_size > options_.ram_size ||
		    s.address - ram_base > options_.ram_size - s.memory_size) {
			error = "a segment lies outside RAM";
			return false;
		}
		uc_mem_write(uc_, s.address, code.data.data() + s.offset, s.file_size);
		std::vector<uint8_t> zeros(s.memory_size - s.file_size, 0);
		if (!zeros.empty())
			uc_mem_write(uc_, s.address + s.file_size, zeros.data(), zeros.size());
	}
	return true;
}

bool boot_machine::load_image(const elf_file &image, std::string &error)
{
	if (image.segments.size() != 1) {
		error = "the boot image must have exactly one loadable segment";
		return false;
	}
	elf_file placed = image;
	const elf_segment &s = image.segments[0];
	uint32_t base = options_.load_at.value_or(s.address);
	placed.segments[0].address = base;
	if (!load_extra(placed, error))
		return false;
	entry_ = base + (image.entry - s.address);

	const uint8_t *code = image.data.data() + s.offset;
	std::vector<uint8_t> bytes(code, code + s.file_size);
	trace_cache_instructions(bytes, base);
	if (options_.relocated_base != base)
		trace_cache_instructions(bytes, options_.relocated_base);
	return true;
}

// cache executes as a no-op in the emulator, so its operands are recorded
// where it runs. Words of the image that only look like cache instructions
// never execute and cost nothing.
void boot_machine::trace_cache_instructions(const std::vector<uint8_t> &code, uint32_t base)
{
	for (size_t at = 0; at + 4 <= code.size(); at += 4) {
		uint32_t word = uint32_t(code[at]) << 24 | uint32_t(code[at + 1]) << 16 |
		                uint32_t(code[at + 2]) << 8 | code[at + 3];
		if (!is_cache_instruction(word))
			continue;
		uint32_t address = base + static_cast<uint32_t>(at);
		if (std::find(cache_hooks_.begin(), cache_hooks_.end(), address) !=
		    cache_hooks_.end())
			continue;
		cache_hooks_.push_back(address);
		add_code_hook(address, address, reinterpret_cast<void *>(on_cache), this);
	}
}

void boot_machine::set_entry(uint32_t address)
{
	entry_ = address;
}

void boot_machine::on_reach(uint32_t address, std::function<void(boot_machine &)> callback)
{
	breakpoints_.push_back(
	        std::make_unique<breakpoint>(breakpoint{this, address, std::move(callback)}));
	add_code_hook(address, address, reinterpret_cast<void *>(on_breakpoint),
	              breakpoints_.back().get());
}

void boot_machine::count_writes(uint32_t begin, uint32_t end)
{
	uc_hook h;
	uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_write), this, begin,
	            end - 1);
}

boot_result boot_machine::run()
{
	if (!uc_) {
		result_.end = boot_end::fault;
		result_.fault = "cannot start the CPU emulator";
		return result_;
	}
	static const int arg_regs[4] = {UC_MIPS_REG_A0, UC_MIPS_REG_A1, UC_MIPS_REG_A2,
	                                UC_MIPS_REG_A3};
	for (int i = 0; i < 4; ++i)
		uc_reg_write(uc_, arg_regs[i], &options_.args[i]);
	uc_err err = uc_emu_start(uc_, entry_, 0, options_.timeout_us, 0);
	if (!stopped_) {
		result_.pc = reg(UC_MIPS_REG_PC);
		if (err != UC_ERR_OK) {
			result_.end = boot_end::fault;
			if (result_.fault.empty())
				result_.fault = uc_strerror(err);
		} else {
			result_.end = boot_end::timeout;
		}
	}
	return result_;
}

std::vector<uint8_t> boot_machine::read(uint32_t address, uint32_t length) const
{
	std::vector<uint8_t> out(length);
	if (length && uc_mem_read(uc_, address, out.data(), length) != UC_ERR_OK)
		out.clear();
	return out;
}

uint32_t boot_machine::read_word(uint32_t address) const
{
	uint8_t b[4] = {0, 0, 0, 0};
	uc_mem_read(uc_, address, b, 4);
	return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

uint32_t boot_machine::reg(int unicorn_register) const
{
	uint32_t v = 0;
	uc_reg_read(uc_, unicorn_register, &v);
	return v;
}

void boot_machine::on_block(uc_struct *uc, uint64_t address, uint32_t size, void *data)
{
	auto *m = static_cast<boot_machine *>(data);
	// Blocks run to their end (the branch and its delay slot) unless
	// stopped, so counting them is exact and far cheaper than a hook per
	// instruction.
	if (m->options_.count_instructions)
		m->instructions += size / 4;
	if (size != 8 || m->read_word(static_cast<uint32_t>(address)) != branch_to_self)
		return;
	m->result_.pc = static_cast<uint32_t>(address);
	// The loader lives at its link address and above; anything below is the
	// kernel it started.
	m->result_.end = address >= m->options_.relocated_base ? boot_end::loader_halted
	                                                       : boot_end::kernel_stopped;
	m->stopped_ = true;
	uc_emu_stop(uc);
}

void boot_machine::on_cache(uc_struct *uc, uint64_t address, uint32_t, void *data)
{
	auto *m = static_cast<boot_machine *>(data);
	uint32_t word = m->read_word(static_cast<uint32_t>(address));
	if (!is_cache_instruction(word))
		return;
	uint32_t base_reg = (word >> 21) & 31, op = (word >> 16) & 31;
	int32_t offset = static_cast<int16_t>(word & 0xffff);
	uint32_t base = 0;
	if (base_reg != 0)
		uc_reg_read(uc, UC_MIPS_REG_0 + base_reg, &base);
	m->cache_ops.push_back({static_cast<uint32_t>(address), op, base + offset});
}

void boot_machine::on_breakpoint(uc_struct *, uint64_t, uint32_t, void *data)
{
	auto *b = static_cast<breakpoint *>(data);
	b->callback(*b->machine);
}

void boot_machine::on_interrupt(uc_struct *uc, uint32_t number, void *data)
{
	auto *m = static_cast<boot_machine *>(data);
	m->result_.end = boot_end::fault;
	m->result_.pc = m->reg(UC_MIPS_REG_PC);
	m->result_.fault = "exception " + std::to_string(number);
	m->stopped_ = true;
	uc_emu_stop(uc);
}

bool boot_machine::on_invalid(uc_struct *uc, int type, uint64_t address, int, int64_t, void *data)
{
	auto *m = static_cast<boot_machine *>(data);
	char text[64];
	std::snprintf(text, sizeof(text), "invalid memory access at 0x%08x",
	              static_cast<uint32_t>(address));
	m->result_.end = boot_end::fault;
	m->result_.pc = m->reg(UC_MIPS_REG_PC);
	m->result_.fault = text;
	m->stopped_ = true;
	return false;
}

void boot_machine::on_write(uc_struct *, int, uint64_t, int, int64_t, void *data)
{
	++static_cast<boot_machine *>(data)->writes_counted;
}
