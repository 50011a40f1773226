#include "header.h"

#include "loader/layout.h"

static_assert(sizeof(loader_bss_words) == loader::bss_size, "the BSS is eight words");

loader_bss_words loader_bss __attribute__((section(".bss.loader")));

// No bound check: the stream always holds more than its header, and the
// decoder checks the remaining count itself.
uint32_t next_header_byte()
{
	--loader_bss.remaining;
	return *loader_bss.input++;
}
