// The loader's serial console: a polled UART writer and a small formatter.
#pragma once

#include <stdarg.h>
#include <stdint.h>

// The formatter builds every field in a buffer of this size on its stack.
inline constexpr int lp_field_max = 256;

extern "C" {
void uart_put_byte(uint8_t byte);
[[noreturn]] void halt_forever();
}

void console_write(void *context, const char *buffer, int length);
int format_number(char *buffer, uint32_t value, uint32_t base, bool negative, int width,
                  bool left_adjust, char pad, bool upper_case);
void lp_Print(const char *format, va_list args);
void console_printf(const char *format, ...);
