#include "loader/console.h"

// The formatter ends every call with a one-byte NUL write; it never reaches
// the UART.
void console_write(void *context, const char *buffer, int length)
{
	if (length <= 0 || (length == 1 && buffer[0] == '\0'))
		return;
	for (int i = 0; i < length; ++i) {
		uint8_t byte = static_cast<uint8_t>(buffer[i]);
		uart_put_byte(byte);
		if (byte == '\n')
			uart_put_byte('\r');
	}
}

void console_printf(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	lp_Print(format, args);
	va_end(args);
}
