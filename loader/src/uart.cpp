#include "loader/console.h"
#include "loader/layout.h"

namespace
{

volatile uint32_t &uart_register(uint32_t offset)
{
	return *reinterpret_cast<volatile uint32_t *>(loader::uart_base + offset);
}

void wait_transmitter_empty()
{
	while (!(uart_register(loader::uart_lsr) & loader::uart_lsr_thre))
		;
}

} // namespace

// Waiting again after the store makes every byte leave the holding register
// before the caller goes on, so a halt or the kernel jump loses nothing.
extern "C" void uart_put_byte(uint8_t byte)
{
	wait_transmitter_empty();
	uart_register(loader::uart_thr) = byte;
	wait_transmitter_empty();
}
