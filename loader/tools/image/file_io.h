#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool read_file(const std::string &path, std::vector<uint8_t> &data, std::string &error);
bool write_file(const std::string &path, const std::vector<uint8_t> &data, std::string &error);
