// Names and quoting shared by the load and dump paths.
#include "brej.h"

namespace
{

bool name_char(char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
	       c == '_';
}

} // namespace

bool brej_valid_prefix(std::string_view prefix)
{
	if (prefix.empty())
		return true;
	if (prefix[0] >= '0' && prefix[0] <= '9')
		return false;
	return brej_plain_key(prefix);
}

bool brej_plain_key(std::string_view key)
{
	for (char c : key)
		if (!name_char(c))
			return false;
	return true;
}

void brej_shell_quote(std::string &out, std::string_view text)
{
	out += '\'';
	for (char c : text) {
		if (c == '\'')
			out += "'\\''";
		else
			out += c;
	}
	out += '\'';
}
