// Writing packages in the file syntax. Names are validated on the way in,
// so only values need quoting; they are always single-quoted, which makes
// the output safe to source from the shell.
#include "internal.h"
#include "tokenizer.h"

namespace dalk
{

void format_package(std::string &out, dalk_package *p, bool header, bool name_anonymous)
{
	if (header) {
		out.append("package ");
		out.append(p->e.name);
		out.append("\n\n");
	}
	dalk_foreach_section(p, s)
	{
		out.append("config ");
		out.append(s->type);
		if (!s->anonymous || name_anonymous) {
			out.push_back(' ');
			quote(out, s->e.name);
		}
		out.push_back('\n');
		dalk_foreach_option(s, o)
		{
			if (o->type == DALK_TYPE_STRING) {
				out.append("\toption ");
				out.append(o->e.name);
				out.push_back(' ');
				quote(out, o->v.string);
				out.push_back('\n');
				continue;
			}
			dalk_foreach_item(o, e)
			{
				out.append("\tlist ");
				out.append(o->e.name);
				out.push_back(' ');
				quote(out, e->name);
				out.push_back('\n');
			}
		}
		out.push_back('\n');
	}
}

} // namespace dalk

using namespace dalk;

extern "C" int dalk_export(dalk_context *ctx, FILE *stream, dalk_package *p, bool header)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_export", [&]() -> int {
		if (!stream)
			return DALK_ERR_INVAL;
		std::string out;
		bool named = ctx->flags & DALK_FLAG_EXPORT_NAME;
		if (p) {
			format_package(out, p, header, named);
		} else {
			dalk_foreach_element(&ctx->root, e)
			        format_package(out, dalk_to_package(e), true, named);
		}
		if (fwrite(out.data(), 1, out.size(), stream) != out.size())
			throw io_error();
		return DALK_OK;
	});
}
