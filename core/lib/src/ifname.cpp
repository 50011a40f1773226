// The one check of interface names (see libsarn/ifname.h).
#include <libsarn/ifname.h>

#include <cstring>

extern "C" bool ifname_valid(const char *name)
{
	if (!name)
		return false;
	size_t len = strnlen(name, IFNAME_MAX_LEN + 1);
	if (len == 0 || len > IFNAME_MAX_LEN || !strcmp(name, ".") || !strcmp(name, ".."))
		return false;
	for (size_t i = 0; i < len; i++) {
		unsigned char c = static_cast<unsigned char>(name[i]);
		// '/' would leave the directory, ':' is the kernel's alias separator.
		if (c <= ' ' || c >= 0x7f || c == '/' || c == ':')
			return false;
	}
	return true;
}
