// The formatter's cases, shared by the host test and the probe that runs
// them on the emulated board. Expected texts are what reaches the UART
// (line feeds already followed by carriage returns).
#pragma once

#include <stdint.h>

template <int N> struct repeated_text {
	char text[N + 1];
	constexpr repeated_text(const char *prefix, char fill, const char *suffix) : text{}
	{
		int at = 0;
		while (*prefix)
			text[at++] = *prefix++;
		int tail = 0;
		while (suffix[tail])
			++tail;
		while (at < N - tail)
			text[at++] = fill;
		for (int i = 0; i < tail; ++i)
			text[at++] = suffix[i];
		text[N] = '\0';
	}
};

inline constexpr repeated_text<256> literal_256("", 'x', "");
inline constexpr repeated_text<257> literal_257("", 'x', "");
inline constexpr repeated_text<256> padded_256("", ' ', "1");
inline constexpr repeated_text<256> string_256("", 's', "");
inline constexpr repeated_text<300> string_300("", 's', "");

enum format_case_kind { words_case, string_case };

struct format_case {
	const char *format;
	format_case_kind kind;
	uint32_t words[2];
	const char *string;
	const char *expected;
	bool fatal;
};

inline constexpr format_case format_cases[] = {
        {"Starting kernel at %08x...\n\n",
         words_case,
         {0x80060000, 0},
         nullptr,
         "Starting kernel at 80060000...\n\r\n\r",
         false},
        {"%-7d|", words_case, {uint32_t(-123), 0}, nullptr, "-123   |", false},
        {"%7d", words_case, {uint32_t(-123), 0}, nullptr, "   -123", false},
        {"%07d", words_case, {123, 0}, nullptr, "0000123", false},
        {"%07d", words_case, {uint32_t(-123), 0}, nullptr, "-000123", false},
        {"%5d", words_case, {uint32_t(-12), 0}, nullptr, "  -12", false},
        {"%04x", words_case, {10, 0}, nullptr, "000a", false},
        {"%-05d|", words_case, {42, 0}, nullptr, "42   |", false},
        {"%d", words_case, {0x80000000, 0}, nullptr, "-2147483648", false},
        {"%D|%d", words_case, {0x7fffffff, 0}, nullptr, "2147483647|0", false},
        {"%u %U", words_case, {0xffffffff, 7}, nullptr, "4294967295 7", false},
        {"%b %o", words_case, {5, 8}, nullptr, "101 10", false},
        {"%O", words_case, {8, 0}, nullptr, "10", false},
        {"%x/%X", words_case, {0xabcdef, 0xabcdef}, nullptr, "abcdef/ABCDEF", false},
        {"%8.3x|%ld", words_case, {255, 7}, nullptr, "      ff|7", false},
        {"%lld", words_case, {5, 0}, nullptr, "ld", false},
        {"%0-8d", words_case, {5, 0}, nullptr, "-8d", false},
        {"%%|%q|%5%", words_case, {0, 0}, nullptr, "%|q|%", false},
        // An unrecognised conversion takes no argument; %c and %s take one word each.
        {"%q%d", words_case, {7, 0}, nullptr, "q7", false},
        {"%c%d", words_case, {'A', 7}, nullptr, "A7", false},
        {"%s|%x", string_case, {0x1f, 0}, "ab", "ab|1f", false},
        {"%5c|%-3c|", words_case, {'A', 'x'}, nullptr, "    A|x  |", false},
        {"%c", words_case, {0x141, 0}, nullptr, "A", false},
        {"abc%", words_case, {0, 0}, nullptr, "abc", false},
        {"abc%-0", words_case, {0, 0}, nullptr, "abc", false},
        {"%256d", words_case, {1, 0}, nullptr, padded_256.text, false},
        {literal_256.text, words_case, {0, 0}, nullptr, literal_256.text, false},
        {"%-3s|", string_case, {0, 0}, "", "   |", false},
        {"%.2s", string_case, {0, 0}, "hello", "hello", false},
        {"%5s|", string_case, {0, 0}, "ab", "   ab|", false},
        {"%-4s|", string_case, {0, 0}, "ab", "ab  |", false},
        {"%s", string_case, {0, 0}, string_256.text, string_256.text, false},
        {"line\nend", words_case, {0, 0}, nullptr, "line\n\rend", false},
        {literal_257.text, words_case, {0, 0}, nullptr, "fatal error in lp_Print!", true},
        {"ab%257d", words_case, {1, 0}, nullptr, "abfatal error in lp_Print!", true},
        {"%257c", words_case, {'A', 0}, nullptr, "fatal error in lp_Print!", true},
        {"%257s", string_case, {0, 0}, "x", "fatal error in lp_Print!", true},
        {"%s", string_case, {0, 0}, string_300.text, "fatal error in lp_Print!", true},
        {"%99999999999d", words_case, {1, 0}, nullptr, "fatal error in lp_Print!", true},
};

inline constexpr int format_case_count = sizeof(format_cases) / sizeof(format_cases[0]);

// The probe ends each case's output with this byte.
inline constexpr char format_case_separator = 0x1e;
