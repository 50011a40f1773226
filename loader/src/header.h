// The loader's BSS: eight words that startup clears before the first call.
#pragma once

#include <stdint.h>

#include "loader/lzma_decode.h"

struct loader_bss_words {
	uint32_t remaining;         // stream bytes not yet taken by the header reader
	const uint8_t *input;       // next stream byte
	lzma_decoder_state decoder; // lc, lp, pb, probability array
	uint32_t kernel_size;       // low word of the header's uncompressed size
	uint32_t kernel_address;    // where the kernel image is decoded and entered
};

extern "C" loader_bss_words loader_bss;

uint32_t next_header_byte();
