// A range encoder over the decoder's probability layout, for streams that
// no real encoder writes: matches that reach back too far, repeats before
// the first byte.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct lzma_craft {
	enum : uint32_t {
		is_match = 0,
		is_rep = 192,
		is_rep_g0 = 204,
		is_rep0_long = 240,
		pos_slot = 432,
		len_coder = 818,
		literal = 1846,
	};

	std::vector<uint8_t> out;
	uint64_t low = 0;
	uint32_t range = 0xffffffff;
	uint8_t cache = 0;
	uint64_t cache_size = 1;
	std::map<uint32_t, uint32_t> probs;

	void shift_low()
	{
		if (static_cast<uint32_t>(low) < 0xff000000u || (low >> 32) != 0) {
			uint8_t carry = static_cast<uint8_t>(low >> 32);
			uint8_t temp = cache;
			do {
				out.push_back(static_cast<uint8_t>(temp + carry));
				temp = 0xff;
			} while (--cache_size != 0);
			cache = static_cast<uint8_t>(static_cast<uint32_t>(low) >> 24);
		}
		++cache_size;
		low = static_cast<uint32_t>(low) << 8;
	}

	void bit(uint32_t index, unsigned value)
	{
		auto [it, fresh] = probs.try_emplace(index, 0x400);
		uint32_t &p = it->second;
		uint32_t bound = (range >> 11) * p;
		if (value == 0) {
			range = bound;
			p += (2048 - p) >> 5;
		} else {
			low += bound;
			range -= bound;
			p -= p >> 5;
		}
		while (range < (1u << 24)) {
			range <<= 8;
			shift_low();
		}
	}

	void tree(uint32_t base, unsigned bits, unsigned value)
	{
		unsigned m = 1;
		for (int i = static_cast<int>(bits) - 1; i >= 0; --i) {
			unsigned b = (value >> i) & 1;
			bit(base + m, b);
			m = (m << 1) | b;
		}
	}

	// Literal with no previous byte and state 0 (lc 1, lp 2 context 0).
	void first_literal(uint8_t byte)
	{
		bit(is_match + 0, 0);
		tree(literal, 8, byte);
	}

	// A match of length 2 from state 0 at the given position; slots below 4
	// are the distance itself.
	void short_match(unsigned pos_state, unsigned slot)
	{
		bit(is_match + pos_state, 1);
		bit(is_rep + 0, 0);
		bit(len_coder + 0, 0);                     // low lengths
		tree(len_coder + 2 + pos_state * 8, 3, 0); // length 2
		tree(pos_slot + 0, 6, slot);
	}

	// A one-byte repeat of the last distance, from state 0.
	void short_rep(unsigned pos_state)
	{
		bit(is_match + pos_state, 1);
		bit(is_rep + 0, 1);
		bit(is_rep_g0 + 0, 0);
		bit(is_rep0_long + pos_state, 0);
	}

	// The LZMA-alone stream: header with properties 0x6d and size, then the
	// range-coded data with room to spare behind it.
	std::vector<uint8_t> finish(uint32_t size)
	{
		for (int i = 0; i < 5; ++i)
			shift_low();
		std::vector<uint8_t> stream = {0x6d, 0x00, 0x00, 0x80, 0x00};
		for (int i = 0; i < 8; ++i)
			stream.push_back(i < 4 ? static_cast<uint8_t>(size >> (8 * i)) : 0);
		stream.insert(stream.end(), out.begin(), out.end());
		stream.insert(stream.end(), 64, 0);
		return stream;
	}
};
