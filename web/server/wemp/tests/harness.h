// wemp on a private veskd: the daemon's parts run in the test process on
// the loop, the test calls them over its own bus connection and stands in
// for the service manager's `service` object to see config.change events.
#pragma once

#include "wemp.h"

#include <libsarn/blobval_json.h>
#include <libvesk.h>

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>
#include <vector>

struct call_result {
	int status = -1;
	std::string json; // the last reply message, "" without one
	json_object *obj = nullptr;
	~call_result();
	call_result() = default;
	call_result(const call_result &) = delete;
	call_result(call_result &&o) noexcept;
	// A member as text (strings unquoted), "" when absent.
	std::string str(const char *path) const;
	json_object *get(const char *path) const;
};

class wemp_test : public ::testing::Test
{
public:
	void events_push(const std::string &e);

protected:
	void SetUp() override;
	void TearDown() override;

	// Writes a file below the test directory.
	void write(const std::string &rel, const std::string &text, int mode = 0644);
	std::string read(const std::string &rel);
	std::string path(const std::string &rel) const
	{
		return dir + "/" + rel;
	}
	// Starts wemp (after the fixture files are in place).
	void start(int exec_timeout = 120);
	call_result call(const char *object, const char *method, const std::string &json);
	// Runs the loop for about `ms` milliseconds.
	void spin(int ms);
	// Runs the loop until `done` or about `ms` milliseconds passed.
	template <typename F> bool spin_until(F done, int ms = 5000)
	{
		for (int i = 0; i < ms / 20; i++) {
			if (done())
				return true;
			sloop_run_timeout(20);
		}
		return done();
	}
	std::string login(const char *user, const char *password);

	std::string dir;
	std::string sock;
	pid_t veskd = -1;
	vesk_context *cli = nullptr;
	bool started = false;
	std::vector<std::string> events; // "config.change network"
	vesk_object service_obj{};
};

// A password hash that crypt accepts.
std::string hash_of(const char *password);
