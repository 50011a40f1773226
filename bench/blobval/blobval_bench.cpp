// Throughput of the blobval/JSON converter against json-c on one document:
// JSON text into a message against json-c's parse alone, and a message to
// text against json-c printing the parsed document. Prints time ratios
// (ours / json-c; below 1 is faster). Usage: blobval-bench [--iterations N]
#include <libsarn/blobval_json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <json-c/json.h>
#include <string>

namespace
{

// A bus reply of the kind daemons exchange most: an interface dump.
std::string document(int interfaces)
{
	std::string s = "{\"interface\":[";
	for (int i = 0; i < interfaces; i++) {
		char one[1024];
		snprintf(
		        one, sizeof(one),
		        "%s{\"interface\":\"if%d\",\"up\":%s,\"pending\":false,\"available\":true,"
		        "\"autostart\":true,\"uptime\":%d,\"l3_device\":\"eth%d\",\"proto\":"
		        "\"static\","
		        "\"device\":\"br-lan\",\"metric\":0,\"dns_metric\":0,\"delegation\":true,"
		        "\"ipv4-address\":[{\"address\":\"192.0.2.%d\",\"mask\":24}],"
		        "\"ipv6-address\":[{\"address\":\"2001:db8::%x\",\"mask\":64,"
		        "\"preferred\":4294967295,\"valid\":4294967295}],"
		        "\"route\":[{\"target\":\"0.0.0.0\",\"mask\":0,\"nexthop\":\"192.0.2.254\","
		        "\"source\":\"192.0.2.%d/32\"}],\"dns-server\":[\"198.51.100.1\"],"
		        "\"dns-search\":[],\"neighbors\":[],\"inactive\":{\"ipv4-address\":[],"
		        "\"route\":[]},\"data\":{\"load\":%d.25,\"note\":\"caf\\u00e9 "
		        "\\\"%d\\\"\"}}",
		        i ? "," : "", i, i % 2 ? "true" : "false", 1000 * i, i, i + 1, i + 1, i + 1,
		        i, i);
		s += one;
	}
	return s + "]}";
}

using clock_type = std::chrono::steady_clock;

template <typename F> double seconds(int n, F fn)
{
	auto start = clock_type::now();
	for (int i = 0; i < n; i++)
		fn();
	return std::chrono::duration<double>(clock_type::now() - start).count();
}

volatile size_t sink;

} // namespace

int main(int argc, char **argv)
{
	int n = 2000;
	for (int i = 1; i < argc; i++) {
		if (!strcmp(argv[i], "--iterations") && i + 1 < argc) {
			n = atoi(argv[++i]);
		} else {
			fprintf(stderr, "usage: %s [--iterations N]\n", argv[0]);
			return 2;
		}
	}
	if (n < 1)
		n = 1;

	std::string text = document(32);
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (blobval_add_json_from_string(&b, text.c_str()) != 0) {
		fprintf(stderr, "document does not convert\n");
		return 1;
	}
	json_object *doc = json_tokener_parse(text.c_str());
	if (!doc) {
		fprintf(stderr, "document does not parse\n");
		return 1;
	}

	double parse_ours = seconds(n, [&] {
		blob_buf_init(&b, 0);
		blobval_add_json_from_string(&b, text.c_str());
		sink = blob_raw_len(b.head);
	});
	double parse_jsonc = seconds(n, [&] {
		json_object *o = json_tokener_parse(text.c_str());
		sink = size_t(json_object_get_type(o));
		json_object_put(o);
	});
	double print_ours = seconds(n, [&] {
		char *s = blobval_json_format(b.head, true, -1);
		sink = strlen(s);
		free(s);
	});
	double print_jsonc = seconds(n, [&] {
		sink = strlen(json_object_to_json_string_ext(doc, JSON_C_TO_STRING_PLAIN));
	});
	double pretty_ours = seconds(n, [&] {
		char *s = blobval_json_format(b.head, true, 0);
		sink = strlen(s);
		free(s);
	});
	double pretty_jsonc = seconds(n, [&] {
		sink = strlen(json_object_to_json_string_ext(
		        doc, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_PRETTY_TAB));
	});

	printf("document: %zu bytes of JSON, %zu bytes of blobval, %d iterations\n", text.size(),
	       blob_raw_len(b.head), n);
	printf("JSON text to blobval / json-c parse:   %.2f\n", parse_ours / parse_jsonc);
	printf("blobval to JSON text / json-c print:   %.2f\n", print_ours / print_jsonc);
	printf("blobval to indented text / json-c:     %.2f\n", pretty_ours / pretty_jsonc);
	printf("MB/s JSON to blobval %.1f, blobval to JSON %.1f\n",
	       double(text.size()) * n / parse_ours / 1e6,
	       double(text.size()) * n / print_ours / 1e6);

	json_object_put(doc);
	blob_buf_free(&b);
	return 0;
}
