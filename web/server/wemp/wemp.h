// wemp: sessions with ACL groups, the staged configuration object `dalk`,
// exec plug-ins and `network.rrdns` on the bus.
#pragma once

#include <libsarn/blob.h>
#include <libsarn/sloop.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct vesk_context;

// Where wemp finds and keeps its files; main.cpp takes the image's paths.
struct wemp_config {
	std::string confdir = "/etc/config";
	std::string default_savedir = "/tmp/.dalk"; // changes staged without a session
	std::string statedir = "/var/state";
	std::string acldir = "/usr/share/wemp/acl.d";
	std::string plugindir = "/usr/libexec/wemp";
	std::string rundir = "/var/run/wemp"; // session delta directories, snapshots
	std::string shadow = "/etc/shadow";
	std::string resolv = "/etc/resolv.conf"; // name servers of reverse lookups
	int exec_timeout_s = 120;
	const char *socket = nullptr; // the bus socket; NULL: the default
};

extern wemp_config wemp_cfg;

// Starts everything on the loop (the bus connection is made from it);
// false when the run directory cannot be set up.
bool wemp_start(const wemp_config &cfg);
// Drops sessions, plug-ins, the pending apply and the bus connection.
void wemp_stop();
vesk_context *wemp_bus();

// ---- ACL groups (acl.cpp) ----

struct acl_grant {
	std::string scope;    // vesk, dalk, file, cgi-xfer
	std::string object;   // object pattern, package, path pattern, operation
	std::string function; // method, "read"/"write", operation, "read"/"write"
};

struct acl_group {
	std::string name;
	std::vector<acl_grant> read, write;
};

// Every group of the *.json files of `dir`; a group named in several files
// holds the grants of all of them.
std::vector<acl_group> acl_load(const std::string &dir);
bool acl_pattern_match(const std::string &pattern, const std::string &s);

// ---- sessions (session.cpp) ----

#define SESSION_ID_LEN 32
extern const char session_zero_id[SESSION_ID_LEN + 1];

struct session {
	std::string id;
	sloop_timeout timer{};
	int timeout = 0;        // seconds; 0: never expires (the all-zero session)
	int64_t expires_at = 0; // monotonic seconds
	std::vector<acl_grant> grants;
	std::map<std::string, std::set<std::string>> groups; // group -> read, write
	std::map<std::string, std::vector<uint8_t>> values;  // key -> blobval attribute
	std::string delta_dir;                               // made on first use
	unsigned serial = 0;
};

void sessions_init();
void sessions_done();
// A well-formed id (32 hexadecimal characters) of a live session, else NULL.
// Finding a session renews its time-out.
session *session_find(const char *id);
session *session_zero();
session *session_create(int timeout, const std::vector<std::string> &read,
                        const std::vector<std::string> &write);
void session_destroy(session *s);
bool session_access(const session *s, const char *scope, const char *object, const char *function);
// The whole table: access-group and one member per scope.
void session_put_acls(blob_buf *b, const session *s);
void session_put_values(blob_buf *b, const session *s, const std::vector<std::string> *keys);
int64_t session_expires_in(const session *s);
// The session's own delta directory, made (root only, exclusively) on
// first use; empty when that fails.
const std::string &session_delta_dir(session *s);
bool valid_session_id(const char *id);

// ---- run directory (rundir.cpp) ----

// Makes or checks the root-owned run directory and empties it.
bool rundir_setup(const std::string &dir);
// A new directory `name` below it, made exclusively; false when it exists.
bool rundir_make_dir(const std::string &name);
// A new file `name` below it holding `data`, made exclusively.
bool rundir_write_file(const std::string &name, const std::string &data);
FILE *rundir_open_file(const std::string &name);
void rundir_remove(const std::string &name); // a file, or a directory with its files
std::string rundir_path(const std::string &name);

// ---- logins (login.cpp) ----

struct login_grant {
	std::vector<std::string> read, write;
};

enum login_result { LOGIN_OK, LOGIN_DENIED, LOGIN_BLOCKED };
// Checks the user's password against the `login` sections of the wemp
// package; failures are counted per user and further tries refused for a
// while.
login_result login_check(const std::string &user, const std::string &password, login_grant &g);
void login_reset();
bool consttime_equal(const std::string &a, const std::string &b);

// ---- bus objects ----

void session_object_add(vesk_context *ctx);
void dalk_object_add(vesk_context *ctx);
void rrdns_object_add(vesk_context *ctx);
void rrdns_done();
void plugins_start(vesk_context *ctx);
void plugins_done();

// ---- apply with rollback (apply.cpp) ----

// Packages committed since the last announcement.
void apply_note_commit(const std::string &package);
int apply_start(session *s, bool rollback, int timeout_s);
int apply_confirm(const char *session_id);
int apply_rollback(const char *session_id);
void apply_done();
// Raises config.change for a package through the service manager.
void announce_change(const std::string &package);

// ---- helpers ----
bool valid_package_name(const std::string &s);
int64_t mono_seconds();
