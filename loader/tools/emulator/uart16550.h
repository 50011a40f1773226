// The board's 16550 UART as the loader sees it: a transmit holding register
// and the line status register. Transmitted bytes are captured. After each
// byte, and at random, the holding register reads as busy for a few polls so
// that the loader's waiting is exercised.
#pragma once

#include <cstdint>
#include <string>

struct uart16550 {
	std::string transmitted;
	// Protocol faults: a byte stored while the holding register was full, or
	// an access that was not a 32-bit load or store.
	uint64_t writes_while_busy = 0;
	uint64_t narrow_accesses = 0;
	uint64_t status_polls = 0;

	uint64_t read(uint64_t offset, unsigned size);
	// The sender has polled until its last byte left the holding register,
	// so a halt or a jump right after it loses nothing.
	bool drained() const
	{
		return busy_polls == 0;
	}
	void write(uint64_t offset, unsigned size, uint64_t value);

private:
	uint32_t busy_polls = 2;
	uint32_t random = 0x2545f491;
	uint32_t next_random();
};
