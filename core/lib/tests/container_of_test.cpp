#include <libsarn/list.h>
#include <libsarn/sloop.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace
{

// An owner of any class: members with constructors, a virtual function.
struct owner {
	std::string name = "owner";
	std::map<int, std::string> table;
	std::function<void()> fn;
	sloop_timeout timer{};
	struct {
		list_head link;
	} nested;
	virtual ~owner() = default;
};

TEST(container_of, leads_from_an_embedded_record_to_its_owner)
{
	owner o;
	sloop_timeout *t = &o.timer;
	EXPECT_EQ(container_of(t, owner, timer), &o);
	EXPECT_EQ(container_of(&o.nested.link, owner, nested.link)->name, "owner");
	const sloop_timeout *ct = t;
	EXPECT_EQ(container_of(ct, owner, timer), &o);
	// container_of(&o.nested.link, owner, timer) does not compile
}

} // namespace
