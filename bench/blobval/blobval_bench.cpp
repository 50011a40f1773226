// Throughput of the blobval/JSON converter against json-c on one document:
// JSON text into a message against json-c's parse alone, and a message to
// text against json-c printing the parsed document. Both run in alternating
// rounds; prints the median time per conversion of each, the time ratio
// (ours / json-c; below 1 is faster) and the build type.
// Usage: blobval-bench [--iterations N]
#include <libsarn/blobval_json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <json-c/json.h>
#include <string>
#include <vector>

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

constexpr int rounds = 5;

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

// Median time per call of ours and theirs, from alternating rounds.
template <typename A, typename B> void compare(const char *what, int n, A ours, B theirs)
{
	std::vector<double> a, b;
	int per_round = std::max(1, n / rounds);
	for (int i = 0; i < rounds; i++) {
		a.push_back(seconds(per_round, ours) / per_round);
		b.push_back(seconds(per_round, theirs) / per_round);
	}
	double x = median(a), y = median(b);
	printf("%-28s json-c %8.2f us, blobval %8.2f us, ratio %.2f\n", what, y * 1e6, x * 1e6,
	       x / y);
}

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

	printf("blobval against json-c: document of %zu bytes of JSON, %zu bytes of blobval, "
	       "%d iterations in %d alternating rounds; build %s\n",
	       text.size(), blob_raw_len(b.head), n, rounds, BENCH_BUILD);
	compare(
	        "JSON text to message:", n,
	        [&] {
		        blob_buf_init(&b, 0);
		        blobval_add_json_from_string(&b, text.c_str());
		        sink = blob_raw_len(b.head);
	        },
	        [&] {
		        json_object *o = json_tokener_parse(text.c_str());
		        sink = size_t(json_object_get_type(o));
		        json_object_put(o);
	        });
	compare(
	        "message to JSON text:", n,
	        [&] {
		        char *s = blobval_json_format(b.head, true, -1);
		        sink = strlen(s);
		        free(s);
	        },
	        [&] {
		        sink = strlen(json_object_to_json_string_ext(doc, JSON_C_TO_STRING_PLAIN));
	        });
	compare(
	        "message to indented text:", n,
	        [&] {
		        char *s = blobval_json_format(b.head, true, 0);
		        sink = strlen(s);
		        free(s);
	        },
	        [&] {
		        sink = strlen(json_object_to_json_string_ext(
		                doc, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_PRETTY_TAB));
	        });

	json_object_put(doc);
	blob_buf_free(&b);
	return 0;
}
