// The firewall lock that serialises runs of gorm.
#pragma once

#define GORM_LOCK_FILE "/var/run/gorm.lock"

// False (after the warning) when the lock cannot be taken.
bool gorm_lock();
void gorm_unlock();
