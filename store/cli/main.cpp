// dalk: read and change configuration packages from the command line.
#include "cli.h"

#include <getopt.h>
#include <unistd.h>

namespace
{

void usage()
{
	fprintf(stderr,
	        "Usage: dalk [<options>] <command> [<arguments>]\n"
	        "\n"
	        "Commands:\n"
	        "\tbatch\n"
	        "\texport     [<package>]\n"
	        "\timport     [<package>]\n"
	        "\tchanges    [<package>]\n"
	        "\tcommit     [<package>]\n"
	        "\tadd        <package> <type>\n"
	        "\tadd_list   <package>.<section>.<option>=<value>\n"
	        "\tdel_list   <package>.<section>.<option>=<value>\n"
	        "\tshow       [<package>[.<section>[.<option>]]]\n"
	        "\tget        <package>.<section>[.<option>]\n"
	        "\tset        <package>.<section>[.<option>]=<value>\n"
	        "\tdelete     <package>.<section>[.<option>]\n"
	        "\trename     <package>.<section>[.<option>]=<name>\n"
	        "\trevert     <package>[.<section>[.<option>]]\n"
	        "\treorder    <package>.<section>=<position>\n"
	        "\n"
	        "Options:\n"
	        "\t-c <path>  configuration directory (default: " DALK_CONFDIR ")\n"
	        "\t-p <path>  delta directory for staged changes (default: " DALK_SAVEDIR ")\n"
	        "\t-P <path>  state directory: read the delta directory as well, stage into "
	        "<path>\n"
	        "\t-f <file>  read import and batch input from <file>\n"
	        "\t-q         quiet: print no error messages\n"
	        "\t-s         strict parsing: fail on a bad line (default)\n"
	        "\t-S         lenient parsing: pass over bad lines\n"
	        "\t-n         export anonymous sections with their generated names (default)\n"
	        "\t-N         export anonymous sections without names\n"
	        "\t-X         show anonymous sections under their generated names (default)\n");
}

} // namespace

int main(int argc, char **argv)
{
	cli c;
	c.ctx = dalk_alloc_context();
	if (!c.ctx) {
		fprintf(stderr, "dalk: Out of memory\n");
		return 1;
	}
	c.ctx->flags |= DALK_FLAG_EXPORT_NAME | DALK_FLAG_SAVED_DELTA;
	int rc = 0;
	int opt;
	while ((opt = getopt(argc, argv, "+c:p:P:f:qsSnNX")) != -1) {
		switch (opt) {
		case 'c':
			rc = dalk_set_confdir(c.ctx, optarg);
			break;
		case 'p':
			rc = dalk_set_savedir(c.ctx, optarg);
			break;
		case 'P':
			// Staged changes stay visible; new ones go to the state directory.
			rc = dalk_add_delta_path(c.ctx, c.ctx->savedir);
			if (rc == DALK_ERR_DUPLICATE)
				rc = DALK_OK;
			if (!rc)
				rc = dalk_set_savedir(c.ctx, optarg);
			break;
		case 'f':
			if (c.input != stdin)
				fclose(c.input);
			c.input = fopen(optarg, "re");
			if (!c.input) {
				if (!c.quiet)
					fprintf(stderr, "dalk: cannot open %s: %m\n", optarg);
				dalk_free_context(c.ctx);
				return 1;
			}
			break;
		case 'q':
			c.quiet = true;
			break;
		case 's':
			c.ctx->flags |= DALK_FLAG_STRICT;
			break;
		case 'S':
			c.ctx->flags &= ~DALK_FLAG_STRICT;
			break;
		case 'n':
			c.ctx->flags |= DALK_FLAG_EXPORT_NAME;
			break;
		case 'N':
			c.ctx->flags &= ~DALK_FLAG_EXPORT_NAME;
			break;
		case 'X':
			// Generated names are what show prints anyway.
			break;
		default:
			usage();
			dalk_free_context(c.ctx);
			return 1;
		}
		if (rc) {
			int r = fail(c, rc);
			dalk_free_context(c.ctx);
			return r;
		}
	}
	if (optind >= argc) {
		usage();
		dalk_free_context(c.ctx);
		return 1;
	}
	args a(argv + optind, argv + argc);
	rc = a[0] == "batch" ? cmd_batch(c, a) : run_command(c, a);
	if (rc == 255) {
		usage();
		rc = 1;
	}
	if (c.input != stdin)
		fclose(c.input);
	dalk_free_context(c.ctx);
	return rc;
}
