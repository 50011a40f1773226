// The loader's use of the LZMA SDK decoder: one call that decodes a raw
// range-coded stream straight into its final place, the output doubling as
// the dictionary.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "LzmaDec.h"

#ifndef _LZMA_PROB32
#error "the loader's probability array holds 32-bit words"
#endif

// The properties and the probability array, as the loader keeps them in its
// BSS words 2 to 5.
struct lzma_decoder_state {
	uint32_t lc;
	uint32_t lp;
	uint32_t pb;
	CLzmaProb *probs;
};

inline constexpr uint32_t lzma_prob_initial = 0x400;

inline constexpr uint32_t lzma_probs_count(uint32_t lc, uint32_t lp)
{
	return 0x736 + (0x300u << (lc + lp));
}

// Returns true when the output was filled or an end marker was met.
bool lzma_decode(const lzma_decoder_state &state, const uint8_t *input, size_t input_length,
                 uint8_t *output, size_t output_length);
