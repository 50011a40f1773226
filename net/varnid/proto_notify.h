// The messages protocol handlers send with notify_proto.
#pragma once

#include "interface_ip.h"

enum proto_notify_action {
	PROTO_NOTIFY_UPDATE = 0,
	PROTO_NOTIFY_RUN_COMMAND = 1,
	PROTO_NOTIFY_KILL_COMMAND = 2,
	PROTO_NOTIFY_ERROR = 3,
	PROTO_NOTIFY_BLOCK_RESTART = 4,
	PROTO_NOTIFY_SET_AVAILABLE = 5,
	PROTO_NOTIFY_HOST_DEPENDENCY = 6,
	PROTO_NOTIFY_SETUP_FAILED = 7,
};

struct proto_notify {
	int action = -1;
	// update
	bool link_up = false;
	bool keep = false;
	std::string ifname;
	ip_settings ip;
	blob_ptr data;
	// run command
	std::vector<std::string> command;
	std::vector<std::string> env;
	// kill command
	int signal = 15;
	// error
	std::vector<std::string> errors;
	// set available
	bool available = false;
	// host dependency
	std::string host;
};

// VESK_STATUS_OK, or VESK_STATUS_INVALID_ARGUMENT for a message that cannot
// be used.
int proto_notify_parse(blob_attr *msg, proto_notify &out);

// The declared options of a handler: [[name, type], ...].
void proto_parse_option_list(blob_attr *list, std::vector<std::string> &names,
                             std::vector<blobval_policy> &policy);
// The section (options as text) converted to the declared types.
void proto_convert_config(blob_buf *b, const std::vector<blobval_policy> &policy,
                          blob_attr *config);
