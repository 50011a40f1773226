// One option of a wireless interface's configuration, from the network
// daemon's wireless status on the bus.
#include "internal.h"

#include <libsarn/blob.h>
#include <libsarn/blobval.h>
#include <libvesk.h>

#include <cstring>

namespace
{

struct query {
	const char *ifname;
	const char *field;
	char *buf;
	size_t len;
	bool done;
};

const char *string_member(blob_attr *table, const char *name)
{
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, table, rem)
	{
		if (blobval_type(pos) == BLOBVAL_TYPE_STRING && !strcmp(blobval_name(pos), name))
			return blobval_get_string(pos);
	}
	return nullptr;
}

blob_attr *member(blob_attr *table, const char *name, int type)
{
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, table, rem)
	{
		if (blobval_type(pos) == type && !strcmp(blobval_name(pos), name))
			return pos;
	}
	return nullptr;
}

void status_reply(vesk_request *req, int, blob_attr *msg)
{
	query *q = static_cast<query *>(req->priv);
	blob_attr *radio;
	size_t rem;
	blobval_for_each_attr_len(radio, blob_data(msg), blob_len(msg), rem)
	{
		if (q->done || blobval_type(radio) != BLOBVAL_TYPE_TABLE)
			continue;
		blob_attr *ifaces = member(radio, "interfaces", BLOBVAL_TYPE_ARRAY);
		blob_attr *iface;
		size_t rem2;
		blobval_for_each_attr(iface, ifaces, rem2)
		{
			if (q->done || blobval_type(iface) != BLOBVAL_TYPE_TABLE)
				continue;
			const char *name = string_member(iface, "ifname");
			blob_attr *config = member(iface, "config", BLOBVAL_TYPE_TABLE);
			if (!name || !config || strcmp(name, q->ifname))
				continue;
			const char *v = string_member(config, q->field);
			if (v) {
				// always terminated, also when the value fills the buffer
				polvex_copy(q->buf, q->len, v);
				q->done = true;
			}
		}
	}
}

} // namespace

extern "C" POLVEX_API int polvex_vesk_query(const char *ifname, const char *field, char *buf,
                                            size_t len)
{
	if (!ifname || !field || !buf)
		return -1;
	vesk_context *ctx = vesk_connect(nullptr);
	if (!ctx)
		return -1;
	uint32_t id;
	int r = -1;
	blob_buf b;
	memset(&b, 0, sizeof(b));
	if (!vesk_lookup_id(ctx, "network.wireless", &id) && !blob_buf_init(&b, 0)) {
		query q = {ifname, field, buf, len, false};
		if (vesk_invoke_fd(ctx, id, "status", b.head, status_reply, &q, 250, -1) == 0)
			r = 0;
	}
	blob_buf_free(&b);
	vesk_free(ctx);
	return r;
}
