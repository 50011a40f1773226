/*
 * The event loop of every daemon: descriptors (epoll), one-shot timers and
 * child processes, all registered through records that their owners embed.
 * A callback receives the embedded record. Single-threaded; registrations
 * may be added, changed and deleted from inside any callback.
 */
#ifndef LIBSARN_SLOOP_H
#define LIBSARN_SLOOP_H

#include <libsarn/list.h>
#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SLOOP_READ 0x01
#define SLOOP_WRITE 0x02
#define SLOOP_EDGE_TRIGGER 0x04
#define SLOOP_BLOCKING 0x08 /* leave the descriptor's blocking mode alone */
#define SLOOP_EVENT_MASK (SLOOP_READ | SLOOP_WRITE)
/* The callback wants errors: it is called with this flag and `error` set and
 * stays registered. Without it a descriptor in error is unregistered before
 * its callback runs with `error` set. */
#define SLOOP_ERROR_CB 0x40

struct sloop_fd;
struct sloop_timeout;
struct sloop_process;
struct sloop_signal;

typedef void (*sloop_fd_handler)(struct sloop_fd *u, unsigned int events);
typedef void (*sloop_timeout_handler)(struct sloop_timeout *t);
/* `status` as waitpid reports it (WIFEXITED, WEXITSTATUS, WTERMSIG). */
typedef void (*sloop_process_handler)(struct sloop_process *p, int status);
typedef void (*sloop_signal_handler)(struct sloop_signal *s);

struct sloop_fd {
	sloop_fd_handler cb;
	int fd;
	bool eof;   /* the peer closed (read side) */
	bool error; /* the descriptor reported an error; the owner clears it */
	bool registered;
	uint8_t flags;
};

struct sloop_timeout {
	struct list_head list;
	bool pending;
	sloop_timeout_handler cb;
	int64_t expiry; /* monotonic time in microseconds */
};

struct sloop_process {
	struct list_head list;
	bool pending;
	sloop_process_handler cb;
	pid_t pid;
};

struct sloop_signal {
	struct list_head list;
	bool pending; /* registered */
	sloop_signal_handler cb;
	int signo;
};

/* Set to end the loop; SIGINT and SIGTERM set it (unless the program has
 * handlers of its own), sloop_end too. */
extern bool sloop_cancelled;

int sloop_init(void);
/* Runs until sloop_cancelled is set, or for at most `ms` milliseconds
 * (-1: no limit). Returns 0. */
int sloop_run_timeout(int ms);
static inline int sloop_run(void)
{
	return sloop_run_timeout(-1);
}
void sloop_end(void);
/* Releases the loop: timers and processes are dropped (not pending);
 * delete descriptor records before, or with sloop_fd_delete afterwards. */
void sloop_done(void);

/* Starts or changes watching; flags of 0 stop watching. 0 or -errno. */
int sloop_fd_add(struct sloop_fd *u, unsigned int flags);
/* Stops watching; harmless on a record that is not registered. Events of
 * the current batch for this record are dropped. */
int sloop_fd_delete(struct sloop_fd *u);

/* Arms `t` at its `expiry` (absolute); re-arming needs a cancel first. */
int sloop_timeout_add(struct sloop_timeout *t);
/* Arms or re-arms `t` to fire in `ms` milliseconds. */
int sloop_timeout_set(struct sloop_timeout *t, int ms);
int sloop_timeout_cancel(struct sloop_timeout *t);
/* Milliseconds until `t` fires (0 when due), -1 when not armed. */
int64_t sloop_timeout_remaining(struct sloop_timeout *t);

/* Reports the exit of child `pid` once; the record is unregistered first. */
int sloop_process_add(struct sloop_process *p);
int sloop_process_delete(struct sloop_process *p);

/*
 * Receives signal `signo` through the loop: the process's handler only
 * records that it arrived and wakes the loop, which then runs `cb` once
 * for any number of arrivals since the last run. Several records may
 * watch one signal. The first record of a signal installs the handler,
 * deleting the last restores what was there before; a record for SIGINT
 * or SIGTERM replaces the loop's own ending of the run on it.
 */
int sloop_signal_add(struct sloop_signal *s);
int sloop_signal_delete(struct sloop_signal *s);

#ifdef __cplusplus
}
#endif

#endif
