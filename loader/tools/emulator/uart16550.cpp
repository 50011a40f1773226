#include "uart16550.h"

#include "loader/layout.h"

uint32_t uart16550::next_random()
{
	random ^= random << 13;
	random ^= random >> 17;
	random ^= random << 5;
	return random;
}

uint64_t uart16550::read(uint64_t offset, unsigned size)
{
	if (size != 4)
		++narrow_accesses;
	if (offset != loader::uart_lsr)
		return 0;
	++status_polls;
	if (busy_polls > 0) {
		--busy_polls;
		return 0x00;
	}
	// Transmitter empty (0x40) together with the holding register.
	return loader::uart_lsr_thre | 0x40;
}

void uart16550::write(uint64_t offset, unsigned size, uint64_t value)
{
	if (size != 4)
		++narrow_accesses;
	if (offset != loader::uart_thr)
		return;
	if (busy_polls > 0)
		++writes_while_busy;
	transmitted.push_back(static_cast<char>(value & 0xff));
	busy_polls = 1 + next_random() % 4;
	if (next_random() % 8 == 0)
		busy_polls += 8;
}
