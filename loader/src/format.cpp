#include "loader/console.h"

namespace
{

[[noreturn]] void lp_fatal()
{
	console_write(nullptr, "fatal error in lp_Print!", 24);
	halt_forever();
}

void reverse(char *text, int length)
{
	for (int i = 0, j = length - 1; i < j; ++i, --j) {
		char c = text[i];
		text[i] = text[j];
		text[j] = c;
	}
}

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

int string_length(const char *s)
{
	int n = 0;
	// Anything past the field limit is refused, so counting can stop there
	// without an int overflow on a runaway string.
	while (s[n] != '\0' && n <= lp_field_max)
		++n;
	return n;
}

void end_of_output()
{
	const char nul = '\0';
	console_write(nullptr, &nul, 1);
}

} // namespace

int format_number(char *buffer, uint32_t value, uint32_t base, bool negative, int width,
                  bool left_adjust, char pad, bool upper_case)
{
	const char *digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
	char *p = buffer;

	// Least significant digit first; the text is reversed at the end.
	do {
		*p++ = digits[value % base];
		value /= base;
	} while (value != 0);
	if (negative)
		*p++ = '-';

	int natural = static_cast<int>(p - buffer);
	int length = width > natural ? width : natural;

	if (left_adjust) {
		while (p - buffer < length)
			*p++ = ' ';
		reverse(buffer, natural);
	} else if (negative && pad == '0') {
		// The sign goes in front of the zeros: -000123.
		--p;
		while (p - buffer < length - 1)
			*p++ = '0';
		*p++ = '-';
		reverse(buffer, length);
	} else {
		while (p - buffer < length)
			*p++ = pad;
		reverse(buffer, length);
	}
	return length;
}

void lp_Print(const char *format, va_list args)
{
	char field[lp_field_max];

	for (;;) {
		const char *run = format;
		while (*format != '\0' && *format != '%')
			++format;
		long run_length = format - run;
		if (run_length > lp_field_max)
			lp_fatal();
		if (run_length > 0)
			console_write(nullptr, run, static_cast<int>(run_length));

		if (*format == '\0') {
			end_of_output();
			return;
		}
		++format;

		// Flags are recognised only in this order: l, -, 0.
		if (*format == 'l')
			++format;
		bool left_adjust = false;
		if (*format == '-') {
			left_adjust = true;
			++format;
		}
		char pad = ' ';
		if (*format == '0') {
			pad = '0';
			++format;
		}
		int width = 0;
		while (is_digit(*format)) {
			// Saturate: any width past the limit is refused below.
			if (width <= lp_field_max)
				width = width * 10 + (*format - '0');
			++format;
		}
		if (*format == '.') {
			++format;
			while (is_digit(*format))
				++format;
		}

		char conversion = *format;
		if (conversion == '\0') {
			end_of_output();
			return;
		}
		++format;

		uint32_t base = 0;
		bool is_signed = false;
		bool upper_case = false;
		switch (conversion) {
		case 'b':
			base = 2;
			break;
		case 'o':
		case 'O':
			base = 8;
			break;
		case 'u':
		case 'U':
			base = 10;
			break;
		case 'd':
		case 'D':
			base = 10;
			is_signed = true;
			break;
		case 'x':
			base = 16;
			break;
		case 'X':
			base = 16;
			upper_case = true;
			break;
		case 'c': {
			char c = static_cast<char>(va_arg(args, uint32_t));
			if (width > lp_field_max)
				lp_fatal();
			int length = width > 1 ? width : 1;
			char *p = field;
			if (!left_adjust)
				for (int i = 1; i < length; ++i)
					*p++ = ' ';
			*p++ = c;
			if (left_adjust)
				for (int i = 1; i < length; ++i)
					*p++ = ' ';
			console_write(nullptr, field, length);
			continue;
		}
		case 's': {
			const char *s = va_arg(args, const char *);
			int natural = string_length(s);
			int length = width > natural ? width : natural;
			if (length > lp_field_max)
				lp_fatal();
			char *p = field;
			if (!left_adjust)
				for (int i = natural; i < length; ++i)
					*p++ = ' ';
			for (int i = 0; i < natural; ++i)
				*p++ = s[i];
			if (left_adjust)
				for (int i = natural; i < length; ++i)
					*p++ = ' ';
			console_write(nullptr, field, length);
			continue;
		}
		default:
			// Unknown conversions print themselves; "%%" prints "%".
			console_write(nullptr, &conversion, 1);
			continue;
		}

		uint32_t value = va_arg(args, uint32_t);
		bool negative = false;
		if (is_signed && static_cast<int32_t>(value) < 0) {
			negative = true;
			value = 0u - value;
		}
		if (width > lp_field_max)
			lp_fatal();
		int length = format_number(field, value, base, negative, width, left_adjust,
		                           left_adjust ? ' ' : pad, upper_case);
		console_write(nullptr, field, length);
	}
}
