// Form bodies of the command runner.
#include "cgi_exec.h"

#include <cstring>
#include <strings.h>

namespace
{

int hex(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
		return (c | 0x20) - 'a' + 10;
	return -1;
}

bool url_decode(const std::string &in, std::string &out)
{
	out.clear();
	for (size_t i = 0; i < in.size(); i++) {
		if (in[i] == '+') {
			out += ' ';
		} else if (in[i] == '%') {
			if (i + 2 >= in.size() || hex(in[i + 1]) < 0 || hex(in[i + 2]) < 0)
				return false;
			out += char(hex(in[i + 1]) * 16 + hex(in[i + 2]));
			i += 2;
		} else {
			out += in[i];
		}
	}
	return true;
}

bool parse_urlencoded(const std::string &body, std::map<std::string, std::string> &fields)
{
	size_t i = 0;
	while (i < body.size()) {
		size_t amp = body.find('&', i);
		if (amp == std::string::npos)
			amp = body.size();
		std::string pair = body.substr(i, amp - i);
		size_t eq = pair.find('=');
		std::string k, v;
		if (!url_decode(pair.substr(0, eq), k) ||
		    !url_decode(eq == std::string::npos ? "" : pair.substr(eq + 1), v))
			return false;
		if (!k.empty())
			fields.emplace(k, v);
		i = amp + 1;
	}
	return true;
}

// A parameter of a header value: name="value" or name=value.
std::string param(const std::string &h, const char *name)
{
	std::string key = std::string(name) + "=";
	size_t p = 0;
	while ((p = h.find(key, p)) != std::string::npos) {
		if (p == 0 || h[p - 1] == ' ' || h[p - 1] == ';' || h[p - 1] == '\t')
			break;
		p++;
	}
	if (p == std::string::npos)
		return "";
	p += key.size();
	if (p < h.size() && h[p] == '"') {
		size_t e = h.find('"', p + 1);
		return e == std::string::npos ? "" : h.substr(p + 1, e - p - 1);
	}
	size_t e = h.find_first_of("; \t", p);
	return h.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

bool parse_multipart(const std::string &boundary, const std::string &body,
                     std::map<std::string, std::string> &fields)
{
	if (boundary.empty() || boundary.size() > 70)
		return false;
	std::string delim = "--" + boundary;
	size_t p = body.find(delim);
	if (p == std::string::npos)
		return false;
	for (;;) {
		p += delim.size();
		if (body.compare(p, 2, "--") == 0)
			return true; // the closing delimiter
		if (body.compare(p, 2, "\r\n") != 0)
			return false;
		p += 2;
		size_t head_end = body.find("\r\n\r\n", p);
		if (head_end == std::string::npos)
			return false;
		std::string name;
		size_t line = p;
		while (line < head_end) {
			size_t le = body.find("\r\n", line);
			if (le > head_end)
				le = head_end;
			std::string h = body.substr(line, le - line);
			if (!strncasecmp(h.c_str(), "Content-Disposition:", 20))
				name = param(h, "name");
			line = le + 2;
		}
		size_t data = head_end + 4;
		size_t next = body.find("\r\n" + delim, data);
		if (next == std::string::npos)
			return false;
		if (!name.empty())
			fields.emplace(name, body.substr(data, next - data));
		p = next + 2;
	}
}

} // namespace

bool form_parse(const std::string &content_type, const std::string &body,
                std::map<std::string, std::string> &fields)
{
	std::string type = content_type.substr(0, content_type.find(';'));
	while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
		type.pop_back();
	if (!strcasecmp(type.c_str(), "application/x-www-form-urlencoded"))
		return parse_urlencoded(body, fields);
	if (!strcasecmp(type.c_str(), "multipart/form-data"))
		return parse_multipart(param(content_type, "boundary"), body, fields);
	return false;
}

bool command_split(const std::string &line, std::vector<std::string> &argv, std::string &normalised)
{
	argv.clear();
	normalised.clear();
	size_t i = 0;
	while (i < line.size()) {
		while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
			i++;
		size_t start = i;
		while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
			if ((unsigned char)line[i] < 0x20 || line[i] == 0x7f)
				return false;
			i++;
		}
		if (i > start)
			argv.push_back(line.substr(start, i - start));
	}
	if (argv.empty() || argv[0][0] != '/')
		return false;
	for (size_t k = 0; k < argv.size(); k++)
		normalised += (k ? " " : "") + argv[k];
	return true;
}

bool session_id_ok(const std::string &id)
{
	if (id.size() != 32)
		return false;
	for (char c : id)
		if (hex(c) < 0)
			return false;
	return true;
}
