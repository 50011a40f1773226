// Helpers shared by the loader's tests: files, child processes, boot images
// made from arbitrary streams, and booting them on the emulated board.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "boot_machine.h"
#include "elf_file.h"

std::vector<uint8_t> read_bytes(const std::string &path);
void write_bytes(const std::string &path, const std::vector<uint8_t> &data);

// Runs argv; returns the exit status (-1 when it did not exit), with what it
// wrote to standard output and standard error.
int run_program(const std::vector<std::string> &argv, std::string *output = nullptr);

// A fresh directory under the test's temporary area.
std::string make_temp_dir(const std::string &name);

struct built_image {
	std::string image; // boot image
	std::string loader_bin;
	std::string loader_elf;
};

// Links a stream into a loader and wraps it, as the image builder does.
built_image build_image_from_stream(const std::vector<uint8_t> &stream, const std::string &name);

// Arguments the emulated boot loader passes; distinct, and a0 is the value a
// kernel takes as "device tree in a1".
inline constexpr uint32_t test_boot_args[4] = {0xfffffffe, 0x83f00000, 0x2468ace0, 0x13579bdf};

struct boot_run {
	boot_result result;
	std::string console;
	std::vector<cache_op> cache_ops;
	uint64_t uart_faults = 0;
	// The last byte had left the UART when the run ended.
	bool uart_drained = false;
};

// Boots an image; prepare may set breakpoints before the run, inspect
// looks at the machine after it.
boot_run boot(const std::string &image, boot_options options = {},
              const std::function<void(boot_machine &)> &prepare = {},
              const std::function<void(boot_machine &)> &inspect = {},
              const std::string &stub = {});

uint32_t symbol_of(const std::string &elf, const std::string &name);

// The console text of a good boot, up to the kernel's own line.
std::string good_boot_console();
std::string banner_console();
