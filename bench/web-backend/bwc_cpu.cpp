// CPU time (user + system, microseconds) of a command, or with -d of the
// processes it leaves behind (a daemon it forks), reaped here as their
// subreaper. Prints one number.
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static long long micros(const struct rusage &ru)
{
	return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec +
	       ru.ru_stime.tv_usec;
}

int main(int argc, char **argv)
{
	int first = 1;
	bool descendants = argc > 1 && !strcmp(argv[1], "-d");
	if (descendants)
		first = 2;
	if (first >= argc) {
		fprintf(stderr, "usage: %s [-d] command...\n", argv[0]);
		return 2;
	}
	if (prctl(PR_SET_CHILD_SUBREAPER, 1) < 0) {
		perror("prctl");
		return 1;
	}
	pid_t child = fork();
	if (child == 0) {
		execvp(argv[first], argv + first);
		perror(argv[first]);
		_exit(127);
	}
	long long total = 0;
	struct rusage ru;
	int status;
	pid_t pid;
	while ((pid = wait4(-1, &status, 0, &ru)) > 0)
		if ((pid == child) != descendants)
			total += micros(ru);
	printf("%lld\n", total);
	return 0;
}
