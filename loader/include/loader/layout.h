// Addresses and sizes of the boot image that the loader, the image builder
// and the boot emulator must agree on.
#pragma once

#include <stdint.h>

namespace loader
{

// The board's boot loader places the segment here and enters its first byte;
// the kernel image is decompressed to the same place.
inline constexpr uint32_t load_address = 0x80060000;
// The loader runs from its copy here, out of the kernel's way.
inline constexpr uint32_t link_address = 0x81800000;

inline constexpr uint32_t cache_line = 32;
// Eight words of decoder bookkeeping, cleared by startup.
inline constexpr uint32_t bss_size = 32;
inline constexpr uint32_t stack_size = 8192;
// startup leaves this much room above the stack pointer.
inline constexpr uint32_t stack_reserve = 16;

// 16550 UART at physical 0x18020000, used through uncached KSEG1.
inline constexpr uint32_t uart_base = 0xb8020000;
inline constexpr uint32_t uart_thr = 0x00;
inline constexpr uint32_t uart_lsr = 0x14;
inline constexpr uint32_t uart_lsr_thre = 0x20;

// LZMA-alone stream header: properties, dictionary size, 64-bit size.
inline constexpr uint32_t lzma_header_size = 13;
inline constexpr uint32_t lzma_props_limit = 9 * 5 * 5;

inline constexpr uint32_t round_up(uint32_t v, uint32_t a)
{
	return (v + a - 1) & ~(a - 1);
}

// Start of the BSS, and the end of what startup copies, for a loader.bin of
// the given length.
inline constexpr uint32_t bss_start(uint32_t loader_bin_size)
{
	return round_up(link_address + loader_bin_size, cache_line);
}

} // namespace loader
