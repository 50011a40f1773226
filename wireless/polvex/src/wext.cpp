// The wireless-extensions backend. It serves no interface yet: every
// query fails and the probe answers 0, so selection moves past it.
#include "internal.h"

namespace
{

int wext_probe(const char *)
{
	return 0;
}

int wext_int(const char *, int *)
{
	return -1;
}

int wext_text(const char *, char *)
{
	return -1;
}

int wext_hardware_id(const char *, polvex_hardware_id *)
{
	return -1;
}

int wext_encryption(const char *, polvex_crypto_entry *)
{
	return -1;
}

int wext_list(const char *, char *, int *len)
{
	if (len)
		*len = 0;
	return -1;
}

void wext_close()
{
}

} // namespace

extern "C" POLVEX_API const struct polvex_ops wext_ops = {
        .name = "wext",
        .probe = wext_probe,
        .mode = wext_int,
        .channel = wext_int,
        .center_chan1 = wext_int,
        .center_chan2 = wext_int,
        .frequency = wext_int,
        .frequency_offset = wext_int,
        .txpower = wext_int,
        .txpower_offset = wext_int,
        .bitrate = wext_int,
        .signal = wext_int,
        .noise = wext_int,
        .quality = wext_int,
        .quality_max = wext_int,
        .mbssid_support = wext_int,
        .hwmodelist = wext_int,
        .htmodelist = wext_int,
        .htmode = nullptr,
        .ssid = wext_text,
        .bssid = wext_text,
        .country = wext_text,
        .hardware_id = wext_hardware_id,
        .hardware_name = wext_text,
        .encryption = wext_encryption,
        .phyname = wext_text,
        .assoclist = wext_list,
        .txpwrlist = wext_list,
        .scanlist = wext_list,
        .freqlist = wext_list,
        .countrylist = wext_list,
        .survey = nullptr,
        .lookup_phy = nullptr,
        .phy_path = nullptr,
        .close = wext_close,
};
