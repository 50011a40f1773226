// Replies of the switch family as the kernel could send them: any bytes
// after a netlink and generic netlink header.
#include "switch_genl.h"
#include "switch_msg.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// the first byte picks the value type, the rest is the message
	if (size < 1)
		return 0;
	uint32_t type = data[0] % 7;
	data++;
	size--;
	if (size < NLMSG_HDRLEN + GENL_HDRLEN || size > 65535)
		return 0;
	// netlink messages are 4-byte aligned in the receive buffer
	std::vector<uint32_t> buf((size + 3) / 4);
	memcpy(buf.data(), data, size);
	auto *nlh = reinterpret_cast<nlmsghdr *>(buf.data());
	// the receive path only hands over messages that fit the datagram
	if (nlh->nlmsg_len > size || nlh->nlmsg_len < NLMSG_HDRLEN)
		nlh->nlmsg_len = size;
	switch_info info;
	parse_switch_info(nlh, &info);
	switch_attr_desc desc;
	parse_attr_desc(nlh, &desc);
	switch_value value;
	parse_value(nlh, type, &value);
	return 0;
}
