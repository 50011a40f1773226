// Requests as any process of the device may send them: the stand-in answers
// or refuses each without reading past it. Interfaces are neither made nor
// removed here (that would touch the host's network devices).
#include "radio_responder.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

char state_dir[] = "/tmp/radiosim-fuzz.XXXXXX";

// The state the requests left goes with the run.
void remove_state()
{
	const char *files[] = {"ifaces", "ifaces.new", "wiphy", "country", "lock"};
	for (const char *f : files)
		unlink((std::string(state_dir) + "/" + f).c_str());
	rmdir(state_dir);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = [] {
		if (mkdtemp(state_dir)) {
			setenv("SIM_RADIO_DIR", state_dir, 1);
			atexit(remove_state);
		}
		return true;
	}();
	(void)ready;
	if (size < NLMSG_HDRLEN + GENL_HDRLEN || size > 65536)
		return 0;
	std::vector<uint32_t> buf((size + 3) / 4);
	memcpy(buf.data(), data, size);
	nlmsghdr *nlh = reinterpret_cast<nlmsghdr *>(buf.data());
	// keep the length honest and the message one of the family's
	nlh->nlmsg_len = uint32_t(size);
	if (!(data[0] & 1))
		nlh->nlmsg_type = SIM_NL80211_FAMILY;
	const genlmsghdr *g = static_cast<const genlmsghdr *>(NLMSG_DATA(nlh));
	if (nlh->nlmsg_type == SIM_NL80211_FAMILY &&
	    (g->cmd == NL80211_CMD_NEW_INTERFACE || g->cmd == NL80211_CMD_DEL_INTERFACE))
		return 0;
	if (!sim_wants(nlh, size))
		return 0;
	std::vector<sim_datagram> out;
	sim_answer(nlh, 1, &out);
	sim_take_events();
	return 0;
}
