// The formatter's cases, on the host build of the console code and once on
// the emulated board.
#include <gtest/gtest.h>
#include <stdexcept>

#include "format_cases.h"
#include "loader/console.h"
#include "test_support.h"

namespace
{

std::string uart_output;
struct halted {
};

void run_case(const format_case &c)
{
	if (c.kind == string_case)
		console_printf(c.format, c.string, c.words[0]);
	else
		console_printf(c.format, c.words[0], c.words[1]);
}

} // namespace

// The console code's two board primitives, for the host.
extern "C" void uart_put_byte(uint8_t byte)
{
	uart_output.push_back(static_cast<char>(byte));
}

extern "C" void halt_forever()
{
	throw halted{};
}

namespace
{

TEST(Formatter, CasesOnTheHost)
{
	for (const format_case &c : format_cases) {
		uart_output.clear();
		bool halt = false;
		try {
			run_case(c);
		} catch (const halted &) {
			halt = true;
		}
		EXPECT_EQ(halt, c.fatal) << c.format;
		EXPECT_EQ(uart_output, c.expected) << c.format;
	}
}

TEST(Formatter, NumberFormatterReturnsTheFieldLength)
{
	struct number_case {
		uint32_t value, base;
		bool negative;
		int width;
		bool left;
		char pad;
		const char *text;
	};
	static const number_case cases[] = {
	        {0, 10, false, 0, false, ' ', "0"},
	        {123, 10, true, 7, false, '0', "-000123"},
	        {12, 10, true, 5, false, ' ', "  -12"},
	        {123, 10, true, 7, true, ' ', "-123   "},
	        {0xffffffff, 2, false, 0, false, ' ', "11111111111111111111111111111111"},
	        {0xbeef, 16, false, 2, false, '0', "BEEF"},
	};
	for (const number_case &c : cases) {
		char buffer[lp_field_max];
		int n = format_number(buffer, c.value, c.base, c.negative, c.width, c.left, c.pad,
		                      c.base == 16);
		EXPECT_EQ(std::string(buffer, n), c.text);
	}
}

TEST(Formatter, ConsoleWriteEndsLinesAndSkipsTheEndSignal)
{
	struct write_case {
		const char *bytes;
		int length;
		const char *text;
		size_t text_length;
	};
	static const write_case cases[] = {
	        {"\0", 1, "", 0},  {"A", 1, "A", 1},   {"\0\0", 2, "\0\0", 2},
	        {"abc", 0, "", 0}, {"abc", -1, "", 0}, {"a\nb\n", 4, "a\n\rb\n\r", 6},
	};
	for (const write_case &c : cases) {
		uart_output.clear();
		console_write(nullptr, c.bytes, c.length);
		EXPECT_EQ(uart_output, std::string(c.text, c.text_length)) << c.length;
	}
}

std::vector<std::string> split_cases(const std::string &console)
{
	std::vector<std::string> parts;
	size_t at = 0, end;
	while ((end = console.find(format_case_separator, at)) != std::string::npos) {
		parts.push_back(console.substr(at, end - at));
		at = end + 1;
	}
	return parts;
}

TEST(Formatter, CasesOnTheBoard)
{
	boot_options options;
	options.args[0] = 0xffffffff;
	elf_file probe;
	std::string error;
	ASSERT_TRUE(probe.load(LOADER_FORMAT_PROBE, error)) << error;
	boot_machine m(options);
	ASSERT_TRUE(m.load_extra(probe, error)) << error;
	m.set_entry(probe.entry);
	boot_result r = m.run();
	EXPECT_EQ(r.pc, *probe.symbol("halt_forever"));
	EXPECT_EQ(m.uart.writes_while_busy + m.uart.narrow_accesses, 0u);
	EXPECT_TRUE(m.uart.drained());

	std::vector<std::string> parts = split_cases(m.uart.transmitted);
	size_t i = 0;
	for (const format_case &c : format_cases) {
		if (c.fatal)
			continue;
		ASSERT_LT(i, parts.size());
		EXPECT_EQ(parts[i++], c.expected) << c.format;
	}
	EXPECT_EQ(i, parts.size());

	// One fatal case: the message, then the halt.
	for (int k = 0; k < format_case_count; ++k) {
		if (!format_cases[k].fatal)
			continue;
		boot_options one;
		one.args[0] = static_cast<uint32_t>(k);
		boot_machine f(one);
		ASSERT_TRUE(f.load_extra(probe, error));
		f.set_entry(probe.entry);
		boot_result fr = f.run();
		EXPECT_EQ(fr.pc, *probe.symbol("halt_forever"));
		EXPECT_EQ(f.uart.transmitted, format_cases[k].expected);
		EXPECT_TRUE(f.uart.drained()) << "halted before the message left the UART";
		break;
	}
}

} // namespace
