#include "bus.h"

#include "iface_list.h"
#include "output.h"

#include <cstdlib>
#include <cstring>
#include <libvesk.h>

gorm_bus_data::~gorm_bus_data()
{
	free(dump);
	free(services);
}

namespace
{

void keep_reply(vesk_request *req, int, blob_attr *msg)
{
	auto **out = static_cast<blob_attr **>(req->priv);
	free(*out);
	*out = blob_memdup(msg);
}

int call(vesk_context *ctx, const char *path, const char *method, blob_attr *msg, blob_attr **out)
{
	uint32_t id;
	int ret = vesk_lookup_id(ctx, path, &id);
	if (ret)
		return ret;
	return vesk_invoke(ctx, id, method, msg, keep_reply, out, 2000);
}

} // namespace

bool gorm_bus_fetch(gorm_bus_data &data)
{
	vesk_context *ctx = vesk_connect(nullptr);
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (!ctx || call(ctx, "network.interface", "dump", b.head, &data.dump) || !data.dump) {
		free(data.dump);
		data.dump = nullptr;
		gorm_warn("Failed to connect to vesk");
		if (ctx)
			vesk_free(ctx);
		blob_buf_free(&b);
		return false;
	}
	blob_attr *list = gorm_blob_member(data.dump, "interface");
	if (list && blobval_type(list) == BLOBVAL_TYPE_ARRAY)
		data.interfaces = list;
	blob_buf_init(&b, 0);
	blobval_add_string(&b, "type", "firewall");
	if (call(ctx, "service", "get_data", b.head, &data.services)) {
		free(data.services);
		data.services = nullptr;
	}
	blob_buf_free(&b);
	vesk_free(ctx);
	return true;
}

namespace
{

void add_array(std::vector<gorm_bus_entry> &out, blob_attr *array, const std::string &prefix,
               const char *device)
{
	if (!array || blobval_type(array) != BLOBVAL_TYPE_ARRAY)
		return;
	blob_attr *pos;
	size_t rem;
	int i = 0;
	blobval_for_each_attr(pos, array, rem)
	{
		if (blobval_type(pos) != BLOBVAL_TYPE_TABLE)
			continue;
		gorm_bus_entry e;
		e.table = pos;
		const char *type = gorm_blob_string(pos, "type");
		e.type = type ? type : "rule";
		if (e.type != "ipset") {
			char name[256];
			snprintf(name, sizeof(name), "%s %s %d", prefix.c_str(), e.type.c_str(), i);
			e.name = name;
			e.has_name = true;
		} else if (const char *given = gorm_blob_string(pos, "name")) {
			e.name = given;
		}
		if (device && !gorm_blob_member(pos, "device")) {
			e.device = device;
			e.has_device = true;
		}
		out.push_back(e);
		i++;
	}
}

} // namespace

std::vector<gorm_bus_entry> gorm_bus_entries(const gorm_bus_data &data)
{
	std::vector<gorm_bus_entry> out;
	blob_attr *pos;
	size_t rem;
	if (data.interfaces) {
		blobval_for_each_attr(pos, data.interfaces, rem)
		{
			const char *l3 = gorm_blob_string(pos, "l3_device");
			blob_attr *d = gorm_blob_member(pos, "data");
			if (!l3 || !d || blobval_type(d) != BLOBVAL_TYPE_TABLE)
				continue;
			const char *iface = gorm_blob_string(pos, "interface");
			const char *proto = gorm_blob_string(pos, "proto");
			std::string prefix = std::string("vesk:") + (iface ? iface : "unknown") +
			                     "[" + (proto ? proto : "unknown") + "]";
			add_array(out, gorm_blob_member(d, "firewall"), prefix, l3);
		}
	}
	if (data.services) {
		blobval_for_each_attr(pos, data.services, rem)
		{
			if (blobval_type(pos) != BLOBVAL_TYPE_TABLE)
				continue;
			std::string service = blobval_name(pos);
			add_array(out, gorm_blob_member(pos, "firewall"), "vesk:" + service,
			          nullptr);
			blob_attr *inst;
			size_t rem2;
			blobval_for_each_attr(inst, pos, rem2)
			{
				if (blobval_type(inst) != BLOBVAL_TYPE_TABLE)
					continue;
				add_array(out, gorm_blob_member(inst, "firewall"),
				          "vesk:" + service + "[" + blobval_name(inst) + "]",
				          nullptr);
			}
		}
	}
	return out;
}
