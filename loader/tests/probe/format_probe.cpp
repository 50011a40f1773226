// Runs the formatter's cases on the board: all non-fatal ones when a0 is
// 0xffffffff, else the single case a0. Each case's output ends with the
// separator byte.
#include "../format_cases.h"
#include "loader/console.h"

namespace
{

void run_case(const format_case &c)
{
	if (c.kind == string_case)
		console_printf(c.format, c.string, c.words[0]);
	else
		console_printf(c.format, c.words[0], c.words[1]);
	uart_put_byte(format_case_separator);
}

} // namespace

extern "C" [[noreturn]] void format_probe(uint32_t which)
{
	if (which < static_cast<uint32_t>(format_case_count)) {
		run_case(format_cases[which]);
	} else {
		for (const format_case &c : format_cases)
			if (!c.fatal)
				run_case(c);
	}
	halt_forever();
}
