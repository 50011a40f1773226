// The boot image's LZMA-alone stream: lc 1, lp 2, pb 2, 8 MiB dictionary,
// the exact size in the header and no end marker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint8_t lzma_alone_properties = 1 + 9 * 2 + 45 * 2;
inline constexpr uint32_t lzma_alone_dictionary = 8u << 20;

bool lzma_alone_compress(const std::vector<uint8_t> &input, std::vector<uint8_t> &stream,
                         std::string &error);
