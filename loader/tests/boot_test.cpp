// Boots the boot image built from the stand-in kernel on the emulated board.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include "loader/layout.h"
#include "report.h"
#include "test_support.h"

namespace
{

const std::string image = LOADER_STANDIN_DIR "/boot-image.elf";
const std::string loader_elf = LOADER_STANDIN_DIR "/loader.elf";
const std::string loader_bin = LOADER_STANDIN_DIR "/loader.bin";

uint32_t report(boot_machine &m, uint32_t offset)
{
	return m.read_word(STANDIN_REPORT_ADDRESS + offset);
}

// What startup and decompress_and_boot must execute, in order.
std::vector<cache_op> expected_cache_ops(bool relocated, uint32_t kernel_size)
{
	std::vector<cache_op> ops;
	uint32_t flush_pc = symbol_of(loader_elf, "flush");
	uint32_t offset = relocated ? loader::load_address - loader::link_address : 0;
	if (relocated) {
		uint32_t first = symbol_of(loader_elf, "__image_start") & ~31u;
		uint32_t end = symbol_of(loader_elf, "__bss_start") & ~31u;
		for (uint32_t line = first; line < end; line += 32) {
			ops.push_back({flush_pc + offset, 0x15, line});
			ops.push_back({flush_pc + offset + 4, 0x10, line});
		}
	}
	uint32_t first = loader::load_address & ~31u;
	uint32_t last = (loader::load_address + kernel_size - 1) & ~31u;
	for (uint32_t line = first; line <= last; line += 32) {
		ops.push_back({0, 0x15, line});
		ops.push_back({0, 0x10, line});
	}
	return ops;
}

// The kernel flush runs in C++; its pc is wherever the compiler put it.
void expect_cache_ops(std::vector<cache_op> ops, const std::vector<cache_op> &expected)
{
	ASSERT_EQ(ops.size(), expected.size());
	uint32_t flush_pc = symbol_of(loader_elf, "flush");
	for (size_t i = 0; i < ops.size(); ++i) {
		if (expected[i].pc == 0) {
			EXPECT_GE(ops[i].pc, loader::link_address) << i;
			EXPECT_TRUE(ops[i].pc != flush_pc && ops[i].pc != flush_pc + 4) << i;
			ops[i].pc = 0;
		}
		ASSERT_EQ(ops[i], expected[i]) << "cache operation " << i;
	}
}

TEST(Boot, StartsTheStandInKernel)
{
	std::vector<uint8_t> kernel = read_bytes(STANDIN_KERNEL);
	std::vector<uint8_t> decoded;
	uint32_t record[6] = {};
	int jumps = 0;
	bool drained_at_jump = false;
	auto at_jump = [&](boot_machine &m) {
		m.on_reach(symbol_of(loader_elf, "enter_kernel"), [&](boot_machine &m) {
			++jumps;
			drained_at_jump = m.uart.drained();
		});
	};
	boot_run run = boot(image, {}, at_jump, [&](boot_machine &m) {
		decoded = m.read(loader::load_address, static_cast<uint32_t>(kernel.size()));
		for (int i = 0; i < 6; ++i)
			record[i] = report(m, 4 * i);
		EXPECT_EQ(report(m, STANDIN_REPORT_MAGIC), uint32_t(STANDIN_MAGIC));
	});

	EXPECT_EQ(run.result.end, boot_end::kernel_stopped) << run.result.fault;
	EXPECT_EQ(run.console, good_boot_console());
	EXPECT_EQ(run.uart_faults, 0u);
	EXPECT_TRUE(decoded == kernel) << "kernel memory differs from the kernel image";
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(record[i], test_boot_args[i]) << "a" << i;
	EXPECT_EQ(record[4], symbol_of(loader_elf, "__stack_top") - loader::stack_reserve);
	expect_cache_ops(run.cache_ops, expected_cache_ops(true, kernel.size()));
	EXPECT_EQ(jumps, 1);
	EXPECT_TRUE(drained_at_jump) << "jumped before the last byte left the UART";
}

// When the decoder is called: the eight BSS words in their order, and the
// probability array, exactly as long as lc and lp ask, set to half scale.
TEST(Boot, HandsTheDecoderItsStateFromTheBss)
{
	const std::vector<uint8_t> stream = read_bytes(LOADER_STANDIN_DIR "/stream.lzma");
	const uint32_t kernel_size = static_cast<uint32_t>(read_bytes(STANDIN_KERNEL).size());
	const uint32_t bss = symbol_of(loader_elf, "__bss_start");
	const uint32_t probs = symbol_of(loader_elf, "__probs_start");
	const uint32_t count = 1846 + (768u << (1 + 2));
	bool reached = false;
	boot(image, {}, [&](boot_machine &m) {
		m.on_reach(symbol_of(loader_elf, "LzmaDec_DecodeToDic"), [&](boot_machine &m) {
			if (reached)
				return;
			reached = true;
			const uint32_t expected[8] = {
			        static_cast<uint32_t>(stream.size()) - 13,
			        symbol_of(loader_elf, "__stream_start") + 13,
			        1,
			        2,
			        2,
			        probs,
			        kernel_size,
			        loader::load_address,
			};
			for (int i = 0; i < 8; ++i)
				EXPECT_EQ(m.read_word(bss + 4 * i), expected[i])
				        << "BSS word " << i;
			EXPECT_EQ(probs, symbol_of(loader_elf, "__stack_top"));
			size_t initial = 0;
			for (uint32_t i = 0; i < count; ++i)
				initial += m.read_word(probs + 4 * i) == 0x400;
			EXPECT_EQ(initial, count);
			// RAM behind the array is left as it was.
			EXPECT_EQ(m.read_word(probs + 4 * count), 0xa5a5a5a5u);
		});
	});
	EXPECT_TRUE(reached);
}

TEST(Boot, SetsCoprocessorZeroFromADirtyState)
{
	uint32_t before[5] = {}, after[6] = {};
	boot_run run = boot(
	        image, {}, {},
	        [&](boot_machine &m) {
		        for (int i = 0; i < 5; ++i)
			        before[i] = m.read_word(0x80040000 + 4 * i);
		        after[0] = report(m, STANDIN_REPORT_STATUS);
		        after[1] = report(m, STANDIN_REPORT_CONFIG);
		        after[2] = report(m, STANDIN_REPORT_CAUSE);
		        after[3] = report(m, STANDIN_REPORT_WATCHLO);
		        after[4] = report(m, STANDIN_REPORT_WATCHHI);
		        after[5] = report(m, STANDIN_REPORT_COMPARE);
	        },
	        LOADER_DIRTY_STUB);
	ASSERT_EQ(run.result.end, boot_end::kernel_stopped) << run.result.fault;

	// The stub really left them dirty.
	EXPECT_EQ(before[0] & 0x1000001f, 0x1fu);
	EXPECT_EQ(before[1] & 7, 2u);
	EXPECT_NE(before[2], 0u);
	EXPECT_NE(before[3], 0u);
	EXPECT_NE(before[4], 0u);

	EXPECT_EQ(after[0], (before[0] | 0x1000001f) ^ 0x1f) << std::hex << after[0];
	EXPECT_EQ(after[1], (before[1] & ~7u) | 3) << std::hex << after[1];
	EXPECT_EQ(after[2], 0u);
	EXPECT_EQ(after[3], 0u);
	EXPECT_EQ(after[4], 0u);
	EXPECT_EQ(after[5], 0u);
}

// At the first instruction of decompress_and_boot, startup's work is done.
TEST(Boot, RelocatesClearsTheBssAndSetsTheStack)
{
	std::vector<uint8_t> bin = read_bytes(loader_bin);
	const uint32_t bss = symbol_of(loader_elf, "__bss_start");
	ASSERT_EQ(bss, loader::bss_start(static_cast<uint32_t>(bin.size())));
	bool reached = false;
	boot(image, {}, [&](boot_machine &m) {
		m.on_reach(symbol_of(loader_elf, "decompress_and_boot"), [&](boot_machine &m) {
			if (reached)
				return;
			reached = true;
			std::vector<uint8_t> copy = m.read(loader::link_address, bin.size());
			EXPECT_TRUE(copy == bin) << "the relocated copy differs from loader.bin";
			// The bytes behind the image up to the BSS come from behind
			// the loaded image: what RAM held there.
			uint32_t tail = bss - loader::link_address - bin.size();
			EXPECT_EQ(m.read(loader::link_address + bin.size(), tail),
			          std::vector<uint8_t>(tail, 0xa5));
			EXPECT_EQ(m.read(bss, loader::bss_size),
			          std::vector<uint8_t>(loader::bss_size, 0));
			EXPECT_EQ(m.reg(UC_MIPS_REG_SP), bss + loader::bss_size +
			                                         loader::stack_size -
			                                         loader::stack_reserve);
			EXPECT_EQ(m.reg(UC_MIPS_REG_A0), test_boot_args[0]);
			EXPECT_EQ(m.reg(UC_MIPS_REG_A1), test_boot_args[1]);
			EXPECT_EQ(m.reg(UC_MIPS_REG_A2), test_boot_args[2]);
			EXPECT_EQ(m.reg(UC_MIPS_REG_A3), test_boot_args[3]);
		});
	});
	EXPECT_TRUE(reached);
}

// A boot loader that placed the image at its link address: no copy and no
// cache maintenance of a copy, but the BSS and the stack are still set up.
TEST(Boot, EnteredAtTheLinkAddressDoesNotCopy)
{
	std::vector<uint8_t> kernel = read_bytes(STANDIN_KERNEL);
	std::vector<uint8_t> bin = read_bytes(loader_bin);
	const uint32_t bss = symbol_of(loader_elf, "__bss_start");
	boot_options options;
	options.load_at = loader::link_address;
	bool reached = false;
	boot_run run = boot(image, options, [&](boot_machine &m) {
		m.count_writes(loader::link_address, bss);
		m.on_reach(symbol_of(loader_elf, "decompress_and_boot"), [&](boot_machine &m) {
			if (reached)
				return;
			reached = true;
			EXPECT_EQ(m.writes_counted, 0u);
			EXPECT_TRUE(m.cache_ops.empty());
			EXPECT_EQ(m.read(bss, loader::bss_size),
			          std::vector<uint8_t>(loader::bss_size, 0));
			EXPECT_EQ(m.reg(UC_MIPS_REG_SP),
			          symbol_of(loader_elf, "__stack_top") - loader::stack_reserve);
			EXPECT_TRUE(m.read(loader::link_address, bin.size()) == bin);
		});
	});
	EXPECT_TRUE(reached);
	EXPECT_EQ(run.result.end, boot_end::kernel_stopped) << run.result.fault;
	EXPECT_EQ(run.console, good_boot_console());
	expect_cache_ops(run.cache_ops, expected_cache_ops(false, kernel.size()));
}

TEST(Boot, EmulatorCommandBootsTheImage)
{
	std::string output;
	int rc = run_program({BOOT_EMULATOR, image, "--args", "1,2,3,4"}, &output);
	EXPECT_EQ(rc, 0) << output;
	EXPECT_NE(output.find(good_boot_console()), std::string::npos) << output;
	EXPECT_NE(output.find("kernel stopped"), std::string::npos) << output;
}

} // namespace
