// Whether the kernel holds an IP set of a name.
#pragma once

bool gorm_ipset_exists(const char *name);
