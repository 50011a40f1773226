#include "lzma_alone.h"

#include <cstdlib>

#include "LzmaEnc.h"

namespace
{

void *sdk_alloc(void *, size_t size)
{
	return size ? std::malloc(size) : nullptr;
}

void sdk_free(void *, void *address)
{
	std::free(address);
}

ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

} // namespace

bool lzma_alone_compress(const std::vector<uint8_t> &input, std::vector<uint8_t> &stream,
                         std::string &error)
{
	CLzmaEncProps props;
	LzmaEncProps_Init(&props);
	props.level = 9;
	props.dictSize = lzma_alone_dictionary;
	props.lc = 1;
	props.lp = 2;
	props.pb = 2;
	props.algo = 1;
	props.fb = 273;
	props.btMode = 1;
	props.numHashBytes = 4;
	props.mc = 512;
	props.numThreads = 1;
	// reduceSize stays unset so the header names the full 8 MiB dictionary.

	const size_t header = 13;
	size_t capacity = input.size() + input.size() / 2 + 4096;
	stream.assign(header + capacity, 0);
	SizeT dest_length = capacity;
	Byte encoded_props[LZMA_PROPS_SIZE];
	SizeT props_size = LZMA_PROPS_SIZE;
	SRes res =
	        LzmaEncode(stream.data() + header, &dest_length, input.data(), input.size(), &props,
	                   encoded_props, &props_size, 0, nullptr, &sdk_allocator, &sdk_allocator);
	if (res != SZ_OK || props_size != LZMA_PROPS_SIZE) {
		error = "LZMA encoder failed with code " + std::to_string(res);
		return false;
	}
	if (encoded_props[0] != lzma_alone_properties) {
		error = "LZMA encoder wrote unexpected properties";
		return false;
	}
	for (size_t i = 0; i < LZMA_PROPS_SIZE; ++i)
		stream[i] = encoded_props[i];
	uint64_t size = input.size();
	for (int i = 0; i < 8; ++i)
		stream[5 + i] = static_cast<uint8_t>(size >> (8 * i));
	stream.resize(header + dest_length);
	return true;
}
