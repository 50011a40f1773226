// dalk batch: one command per line of the input, in the quoting of the
// package files, sharing one context; errors are reported per line and
// make the exit status non-zero.
#include "../lib/src/tokenizer.h"
#include "cli.h"

#include <string>

int cmd_batch(cli &c, const args &a)
{
	if (a.size() != 1)
		return 255;
	std::string text;
	char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), c.input)) > 0)
		text.append(buf, n);
	c.in_batch = true;
	dalk::tokenizer tk(text);
	dalk::token_line l;
	int rc = 0;
	for (;;) {
		int r = tk.next(l);
		if (r == 0)
			break;
		if (r < 0) {
			if (!c.quiet)
				fprintf(stderr, "dalk: Parse error (%s) at line %d, byte %d\n",
				        tk.error_reason(), tk.error_line(), tk.error_byte());
			rc = 1;
			if (!tk.resync())
				break;
			continue;
		}
		// Each error names its line and command (printable, so that it
		// cannot pass for further lines of output).
		c.where = "line " + std::to_string(l.line) + ": ";
		for (unsigned char ch : l.words[0])
			c.where += ch >= 0x20 && ch < 0x7f ? static_cast<char>(ch) : '?';
		if (l.words[0] == "batch") {
			rc |= fail(c, DALK_ERR_INVAL);
			continue;
		}
		rc |= run_command(c, l.words);
	}
	c.where.clear();
	return rc;
}
