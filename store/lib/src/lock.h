// Advisory locks on a whole directory (flock on the directory itself):
// writers of the configuration directory and of a delta directory hold it
// exclusively, readers of a delta directory shared, so no file is created
// next to the packages.
#pragma once

#include <string>

namespace dalk
{

class dir_lock
{
public:
	dir_lock() = default;
	dir_lock(const dir_lock &) = delete;
	dir_lock &operator=(const dir_lock &) = delete;
	~dir_lock();
	// False when the directory cannot be opened (or created with `create`).
	bool lock(const std::string &dir, bool exclusive, bool create);
	void unlock();
	int fd() const
	{
		return fd_;
	}

private:
	int fd_ = -1;
};

// mkdir -p with `mode` for the missing parts.
bool make_dirs(const std::string &dir, unsigned int mode);

} // namespace dalk
