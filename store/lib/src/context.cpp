// The store context: directories, flags and the last error.
#include "internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace dalk;

namespace
{

const char *const error_texts[] = {
        "Success",   "Out of memory", "Invalid argument", "Entry not found",
        "I/O error", "Parse error",   "Duplicate entry",  "Unknown error",
};

int set_dir(dalk_context *ctx, char **slot, const char *dir, const char *func)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	if (!dir || !*dir)
		return set_error(ctx, DALK_ERR_INVAL, func);
	char *d = strdup(dir);
	if (!d)
		return set_error(ctx, DALK_ERR_MEM, func);
	free(*slot);
	*slot = d;
	return DALK_OK;
}

} // namespace

extern "C" {

dalk_context *dalk_alloc_context(void)
{
	auto *ctx = static_cast<dalk_context *>(calloc(1, sizeof(dalk_context)));
	if (!ctx)
		return nullptr;
	list_init(&ctx->root);
	list_init(&ctx->delta_path);
	ctx->flags = DALK_FLAG_STRICT | DALK_FLAG_SAVED_DELTA;
	ctx->confdir = strdup(DALK_CONFDIR);
	ctx->savedir = strdup(DALK_SAVEDIR);
	if (!ctx->confdir || !ctx->savedir) {
		dalk_free_context(ctx);
		return nullptr;
	}
	return ctx;
}

void dalk_free_context(dalk_context *ctx)
{
	if (!ctx)
		return;
	while (!dalk_list_empty(&ctx->root))
		package_free(dalk_list_entry(ctx->root.next, dalk_package));
	while (!dalk_list_empty(&ctx->delta_path)) {
		auto *e = dalk_list_entry(ctx->delta_path.next, dalk_element);
		list_del(&e->list);
		free(e->name);
		free(e);
	}
	free(ctx->confdir);
	free(ctx->savedir);
	free(ctx);
}

int dalk_set_confdir(dalk_context *ctx, const char *dir)
{
	return set_dir(ctx, ctx ? &ctx->confdir : nullptr, dir, "dalk_set_confdir");
}

int dalk_set_savedir(dalk_context *ctx, const char *dir)
{
	return set_dir(ctx, ctx ? &ctx->savedir : nullptr, dir, "dalk_set_savedir");
}

int dalk_add_delta_path(dalk_context *ctx, const char *dir)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	if (!dir || !*dir)
		return set_error(ctx, DALK_ERR_INVAL, "dalk_add_delta_path");
	if (find_element(&ctx->delta_path, dir))
		return set_error(ctx, DALK_ERR_DUPLICATE, "dalk_add_delta_path");
	auto *e = static_cast<dalk_element *>(calloc(1, sizeof(dalk_element)));
	char *d = strdup(dir);
	if (!e || !d) {
		free(e);
		free(d);
		return set_error(ctx, DALK_ERR_MEM, "dalk_add_delta_path");
	}
	e->type = DALK_TYPE_PATH;
	e->name = d;
	list_add_tail(&ctx->delta_path, &e->list);
	return DALK_OK;
}

const char *dalk_strerror(int err)
{
	if (err < 0 || err >= DALK_ERR_LAST)
		return error_texts[DALK_ERR_UNKNOWN];
	return error_texts[err];
}

void dalk_get_errorstr(dalk_context *ctx, char **dest, const char *prefix)
{
	if (!dest)
		return;
	*dest = nullptr;
	if (!ctx)
		return;
	char pos[160] = "";
	if (ctx->err == DALK_ERR_PARSE && ctx->pctx.line > 0)
		snprintf(pos, sizeof(pos), " (%s) at line %d, byte %d",
		         ctx->pctx.reason ? ctx->pctx.reason : "syntax error", ctx->pctx.line,
		         ctx->pctx.byte);
	else if (ctx->err == DALK_ERR_PARSE && ctx->pctx.reason)
		snprintf(pos, sizeof(pos), " (%s)", ctx->pctx.reason);
	else if (ctx->err == DALK_ERR_IO && ctx->sys_errno)
		snprintf(pos, sizeof(pos), " (%s)", strerror(ctx->sys_errno));
	const char *text = dalk_strerror(ctx->err);
	size_t len = (prefix ? strlen(prefix) + 2 : 0) + strlen(text) + strlen(pos) + 1;
	char *s = static_cast<char *>(malloc(len));
	if (!s)
		return;
	snprintf(s, len, "%s%s%s%s", prefix ? prefix : "", prefix ? ": " : "", text, pos);
	*dest = s;
}

void dalk_perror(dalk_context *ctx, const char *prefix)
{
	char *s = nullptr;
	dalk_get_errorstr(ctx, &s, prefix);
	if (s)
		fprintf(stderr, "%s\n", s);
	else
		fprintf(stderr, "%s%s%s\n", prefix ? prefix : "", prefix ? ": " : "",
		        dalk_strerror(ctx ? ctx->err : DALK_ERR_INVAL));
	free(s);
}

} // extern "C"
