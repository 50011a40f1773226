// vesk list [-v] [<pattern>]
#include "cli.h"

#include <cstdio>
#include <cstdlib>

namespace
{

const char *type_name(uint32_t t)
{
	static const char *const names[] = {"(unknown)", "Array",     "Table",
	                                    "String",    "Integer64", "Integer",
	                                    "Integer16", "Boolean",   "Double"};
	return t < sizeof(names) / sizeof(names[0]) ? names[t] : "(unknown)";
}

void print_object(vesk_context *, vesk_object_data *obj, void *)
{
	if (!opts.verbose) {
		printf("%s\n", obj->path);
		return;
	}
	printf("'%s' @%08x\n", obj->path, obj->id);
	const blob_attr *m;
	size_t rem;
	blobval_for_each_attr(m, obj->signature, rem)
	{
		printf("\t\"%s\":{", blobval_name(m));
		const blob_attr *a;
		size_t arem;
		bool first = true;
		blobval_for_each_attr(a, m, arem)
		{
			if (blobval_type(a) != BLOBVAL_TYPE_INT32)
				continue;
			printf("%s\"%s\":\"%s\"", first ? "" : ",", blobval_name(a),
			       type_name(blobval_get_u32(a)));
			first = false;
		}
		printf("}\n");
	}
}

} // namespace

int cmd_list(vesk_context *ctx, int argc, char **argv)
{
	if (argc > 1)
		return cli_fail(VESK_STATUS_INVALID_ARGUMENT);
	int ret = vesk_lookup(ctx, argc ? argv[0] : nullptr, print_object, nullptr);
	// Nothing registered (or matching) is no failure for a listing.
	if (ret == VESK_STATUS_NOT_FOUND)
		return 0;
	return ret ? cli_fail(ret) : 0;
}
