#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool read_file(const std::string &path, std::vector<uint8_t> &data, std::string &error)
{
	FILE *f = std::fopen(path.c_str(), "rb");
	if (!f) {
		error = path + ": " + std::strerror(errno);
		return false;
	}
	data.clear();
	uint8_t buffer[65536];
	size_t n;
	while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
		data.insert(data.end(), buffer, buffer + n);
	bool failed = std::ferror(f);
	std::fclose(f);
	if (failed) {
		error = path + ": read error";
		return false;
	}
	return true;
}

// Written under a temporary name and renamed, so a failed run never leaves a
// truncated image behind under the real name.
bool write_file(const std::string &path, const std::vector<uint8_t> &data, std::string &error)
{
	std::string temporary = path + ".tmp";
	FILE *f = std::fopen(temporary.c_str(), "wb");
	if (!f) {
		error = temporary + ": " + std::strerror(errno);
		return false;
	}
	bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
	ok = (std::fclose(f) == 0) && ok;
	if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
		error = path + ": " + std::strerror(errno);
		std::remove(temporary.c_str());
		return false;
	}
	return true;
}
