// The compiler and the LZMA SDK call these; there is no C library here.
#include <stddef.h>

extern "C" void *memcpy(void *dest, const void *src, size_t n)
{
	auto *d = static_cast<unsigned char *>(dest);
	auto *s = static_cast<const unsigned char *>(src);
	while (n--)
		*d++ = *s++;
	return dest;
}

extern "C" void *memset(void *dest, int c, size_t n)
{
	auto *d = static_cast<unsigned char *>(dest);
	while (n--)
		*d++ = static_cast<unsigned char>(c);
	return dest;
}
