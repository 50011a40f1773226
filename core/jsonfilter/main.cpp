// jsonfilter: prints the parts of a JSON document that path expressions
// select.
#include "expr.h"
#include "print.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <json-c/json.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

int usage()
{
	fprintf(stderr,
	        "Usage: jsonfilter [-i <file> | -s <json>] [-l <n>] [-t] [-q] -e <expression>...\n"
	        "  -i <file>   read the document from a file (default: standard input)\n"
	        "  -s <json>   take the document from the argument\n"
	        "  -e <expr>   print what the path selects, one value per line;\n"
	        "              VAR=<expr> prints a shell assignment instead\n"
	        "  -l <n>      at most n results per expression\n"
	        "  -t          print the type of each result\n"
	        "  -q          no error messages\n"
	        "Paths: @ or $ (the document), .name, ['name'], [n] (negative from the end),\n"
	        "[*], .*, and filters such as [@.name='x' || @.up=true && !@.off].\n"
	        "Exit status: 0 when something matched, 1 when nothing did, 2 on errors.\n");
	return 2;
}

bool read_fd(int fd, std::string &buf)
{
	char chunk[65536];
	for (;;) {
		ssize_t n = read(fd, chunk, sizeof(chunk));
		if (n == 0)
			return true;
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		buf.append(chunk, static_cast<size_t>(n));
	}
}

json_object *parse_document(const std::string &text, bool &ok, std::string &err)
{
	ok = false;
	if (text.size() >= 0x7fffffff) {
		err = "input too long";
		return nullptr;
	}
	json_tokener *tok = json_tokener_new();
	if (!tok) {
		err = "out of memory";
		return nullptr;
	}
	json_tokener_set_flags(tok, JSON_TOKENER_STRICT);
	json_object *doc =
	        json_tokener_parse_ex(tok, text.c_str(), static_cast<int>(text.size() + 1));
	json_tokener_error e = json_tokener_get_error(tok);
	json_tokener_free(tok);
	if (e != json_tokener_success) {
		json_object_put(doc);
		err = json_tokener_error_desc(e);
		return nullptr;
	}
	ok = true; // a null document is the null pointer
	return doc;
}

} // namespace

int main(int argc, char **argv)
{
	const char *file = nullptr;
	const char *text = nullptr;
	std::vector<const char *> exprs;
	size_t limit = 0;
	print_mode mode = print_mode::value;
	bool quiet = false;

	int c;
	while ((c = getopt(argc, argv, "i:s:e:l:tqh")) != -1) {
		switch (c) {
		case 'i':
			file = optarg;
			text = nullptr;
			break;
		case 's':
			text = optarg;
			file = nullptr;
			break;
		case 'e':
			exprs.push_back(optarg);
			break;
		case 'l': {
			char *end;
			errno = 0;
			unsigned long n = strtoul(optarg, &end, 10);
			if (!*optarg || *end || errno || optarg[0] == '-')
				return usage();
			limit = n;
			break;
		}
		case 't':
			mode = print_mode::type;
			break;
		case 'q':
			quiet = true;
			break;
		default:
			return usage();
		}
	}
	if (optind != argc || exprs.empty())
		return usage();

	// Every expression is checked before anything is printed.
	std::vector<expression> parsed(exprs.size());
	for (size_t i = 0; i < exprs.size(); i++) {
		std::string err;
		if (!expr_parse(exprs[i], parsed[i], err)) {
			if (!quiet)
				fprintf(stderr, "jsonfilter: syntax error in '%s': %s\n", exprs[i],
				        err.c_str());
			return 2;
		}
	}

	std::string input;
	if (text) {
		input = text;
	} else {
		int fd = 0;
		if (file && (fd = open(file, O_RDONLY | O_CLOEXEC)) < 0) {
			if (!quiet)
				fprintf(stderr, "jsonfilter: cannot open %s: %s\n", file,
				        strerror(errno));
			return 2;
		}
		bool ok = read_fd(fd, input);
		int saved = errno;
		if (fd != 0)
			close(fd);
		if (!ok) {
			if (!quiet)
				fprintf(stderr, "jsonfilter: read error: %s\n", strerror(saved));
			return 2;
		}
	}

	bool ok;
	std::string err;
	json_object *doc = parse_document(input, ok, err);
	if (!ok) {
		if (!quiet)
			fprintf(stderr, "jsonfilter: failed to parse input data: %s\n",
			        err.c_str());
		return 2;
	}

	bool matched = false;
	std::string out;
	for (const expression &e : parsed) {
		result_list r;
		expr_eval(e, doc, r, limit);
		if (r.values.empty())
			continue;
		matched = true;
		if (!e.variable.empty()) {
			out += print_assignment(e.variable, r, mode);
			out += '\n';
			continue;
		}
		for (json_object *v : r.values) {
			out += print_value(v, mode);
			out += '\n';
		}
	}
	json_object_put(doc);
	fwrite(out.data(), 1, out.size(), stdout);
	if (fflush(stdout) != 0)
		return 2;
	return matched ? 0 : 1;
}
