// The board, as far as the boot image needs it: big-endian MIPS32r2 CPU, RAM
// from physical 0, the console UART, and the board's boot loader, which
// places the ELF segments and enters e_entry with its arguments in a0 to a3.
// Instrumented: every executed cache instruction is recorded, and endless
// branch-to-self loops (the loader's halt, the stand-in kernel's end) stop
// the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "elf_file.h"
#include "uart16550.h"

struct uc_struct;

struct boot_options {
	uint32_t ram_size = 64u << 20;
	// What RAM holds before anything is loaded.
	uint8_t ram_fill = 0xa5;
	uint32_t args[4] = {0, 0, 0, 0};
	// Place the image's segment here instead of at its address (and enter at
	// the same offset), as a boot loader that put it elsewhere would.
	std::optional<uint32_t> load_at;
	// Where the loader runs after relocating itself; cache instructions are
	// traced at both places.
	uint32_t relocated_base = 0x81800000;
	bool count_instructions = false;
	uint64_t timeout_us = 600ull * 1000 * 1000;
};

enum class boot_end { kernel_stopped, loader_halted, fault, timeout };

struct cache_op {
	uint32_t pc;
	uint32_t op;
	uint32_t address;

	bool operator==(const cache_op &) const = default;
};

struct boot_result {
	boot_end end = boot_end::timeout;
	uint32_t pc = 0;
	std::string fault;
};

class boot_machine
{
public:
	explicit boot_machine(const boot_options &options);
	~boot_machine();
	boot_machine(const boot_machine &) = delete;
	boot_machine &operator=(const boot_machine &) = delete;

	// The boot image, as the board's boot loader loads it.
	bool load_image(const elf_file &image, std::string &error);
	// Extra code (a stub entered instead of the image), at its own addresses.
	bool load_extra(const elf_file &code, std::string &error);
	void set_entry(uint32_t address);

	// Calls back before the instruction at address executes.
	void on_reach(uint32_t address, std::function<void(boot_machine &)> callback);
	// Counts stores into [begin, end).
	void count_writes(uint32_t begin, uint32_t end);

	boot_result run();

	std::vector<uint8_t> read(uint32_t address, uint32_t length) const;
	uint32_t read_word(uint32_t address) const;
	uint32_t reg(int unicorn_register) const;

	uart16550 uart;
	std::vector<cache_op> cache_ops;
	// Executed instructions, counted per translated block at its start.
	uint64_t instructions = 0;
	uint64_t writes_counted = 0;

private:
	struct breakpoint {
		boot_machine *machine;
		uint32_t address;
		std::function<void(boot_machine &)> callback;
	};

	void trace_cache_instructions(const std::vector<uint8_t> &code, uint32_t base);
	void add_code_hook(uint32_t begin, uint32_t end, void *callback, void *data);
	static void on_block(uc_struct *uc, uint64_t address, uint32_t size, void *data);
	static void on_cache(uc_struct *uc, uint64_t address, uint32_t size, void *data);
	static void on_breakpoint(uc_struct *uc, uint64_t address, uint32_t size, void *data);
	static void on_interrupt(uc_struct *uc, uint32_t number, void *data);
	static bool on_invalid(uc_struct *uc, int type, uint64_t address, int size, int64_t value,
	                       void *data);
	static void on_write(uc_struct *uc, int type, uint64_t address, int size, int64_t value,
	                     void *data);

	boot_options options_;
	uc_struct *uc_ = nullptr;
	uint32_t entry_ = 0;
	boot_result result_;
	bool stopped_ = false;
	std::vector<std::unique_ptr<breakpoint>> breakpoints_;
	std::vector<uint32_t> cache_hooks_;
};
