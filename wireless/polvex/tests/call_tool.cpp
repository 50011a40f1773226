// polvex-test-call <operation> <name>: one library call the command does
// not make, with its result, for the device tests; `type <name>...` prints
// the backend of each name.
#include "polvex.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
	if (argc >= 3 && !strcmp(argv[1], "type")) {
		// all names in one process: nothing one answer leaves behind may
		// change the next
		for (int i = 2; i < argc; i++) {
			const char *t = polvex_type(argv[i]);
			printf("%s %s\n", argv[i], t ? t : "-");
		}
		polvex_finish();
		return 0;
	}
	if (argc != 3)
		return 2;
	const char *op = argv[1], *name = argv[2];
	const polvex_ops *nl = &nl80211_ops;
	int v = 0, r = -1;
	if (!strcmp(op, "ifup")) {
		printf("%d\n", polvex_ifup(name));
	} else if (!strcmp(op, "ifdown")) {
		printf("%d\n", polvex_ifdown(name));
	} else if (!strcmp(op, "ifmac")) {
		printf("%d\n", polvex_ifmac(name));
	} else if (!strcmp(op, "htmode")) {
		r = nl->htmode(name, &v);
		printf("%d %s\n", r,
		       r == 0 && v ? POLVEX_HTMODE_NAMES[__builtin_ctz(unsigned(v))] : "-");
	} else if (!strcmp(op, "mode")) {
		r = nl->mode(name, &v);
		printf("%d %s\n", r, POLVEX_OPMODE_NAMES[v]);
	} else if (!strcmp(op, "survey")) {
		static char buf[POLVEX_BUFSIZE];
		int len = 0;
		r = nl->survey(name, buf, &len);
		int n = len / int(sizeof(polvex_survey_entry));
		printf("%d %d", r, n);
		for (int i = 0; i < n; i++) {
			auto *e = reinterpret_cast<polvex_survey_entry *>(buf) + i;
			printf(" %u/%d", e->mhz, e->noise);
		}
		printf("\n");
	} else if (!strcmp(op, "country")) {
		char cc[3] = {};
		r = nl->country(name, cc);
		printf("%d %s\n", r, cc);
	} else {
		return 2;
	}
	polvex_finish();
	return 0;
}
