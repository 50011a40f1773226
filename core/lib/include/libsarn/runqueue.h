/*
 * runqueue: a queue of tasks of which at most `max_running` run at once
 * (1: one at a time, 0: no limit), the others wait in the order they were
 * added. A task may have a run time-out, after which it is cancelled, and
 * a cancel time-out, after which a cancelled task that has not ended is
 * killed. Records are the owner's, embedded in its own; callbacks receive
 * the embedded record (container_of leads back to the owner).
 *
 * Tasks may wrap child processes (runqueue_process): started from an
 * argument list and an environment, never through a shell, in a session
 * of their own; cancelling sends SIGTERM, killing SIGKILL, both to the
 * whole process group. runqueue_spawn and runqueue_output serve children
 * outside a queue as well.
 */
#ifndef LIBSARN_RUNQUEUE_H
#define LIBSARN_RUNQUEUE_H

#include <libsarn/list.h>
#include <libsarn/sloop.h>

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct runqueue;
struct runqueue_task;

struct runqueue_task_type {
	const char *name;
	/* Starts the work; the task ends with runqueue_task_complete (which
	 * may be called from here already). */
	void (*run)(struct runqueue *q, struct runqueue_task *t);
	/* Asks a running task to stop; it still ends with
	 * runqueue_task_complete. NULL: kill at once. */
	void (*cancel)(struct runqueue *q, struct runqueue_task *t);
	/* Stops it for good; it still ends with runqueue_task_complete.
	 * NULL: it is completed here. */
	void (*kill)(struct runqueue *q, struct runqueue_task *t);
};

struct runqueue {
	struct list_head waiting;
	struct list_head running;
	int max_running; /* 0: no limit */
	int n_waiting, n_running;
	/* When the last task ended and none waits (optional). */
	void (*empty_cb)(struct runqueue *q);
	bool starting; /* library use */
};

struct runqueue_task {
	struct list_head list;
	const struct runqueue_task_type *type;
	struct runqueue *q;
	int run_timeout;    /* ms until it is cancelled; 0: none */
	int cancel_timeout; /* ms from cancelling to killing; 0: never killed */
	/* After the task ended, or was cancelled before it ran; the owner may
	 * free the record here. */
	void (*complete)(struct runqueue *q, struct runqueue_task *t);
	struct sloop_timeout timeout; /* library use */
	bool queued, running, cancelled, killed;
};

void runqueue_init(struct runqueue *q);
/* Queues `t` (zero-initialised, `type` set; not queued already) and starts
 * what may run. 0 or -EALREADY. */
int runqueue_task_add(struct runqueue *q, struct runqueue_task *t);
/* The task's work has ended: drops it, calls `complete`, starts the next. */
void runqueue_task_complete(struct runqueue_task *t);
/* A waiting task is dropped (and completed); a running one is asked to
 * stop, and killed after its cancel time-out. */
void runqueue_task_cancel(struct runqueue_task *t);
void runqueue_task_kill(struct runqueue_task *t);
/* The same for every task of the queue. */
void runqueue_cancel(struct runqueue *q);
void runqueue_kill(struct runqueue *q);

/* ---- child processes ---- */

/* What to start. argv[0] is a path, or a name looked up on the PATH of
 * `envp` (of the daemon when `envp` has none). */
struct runqueue_command {
	char *const *argv;
	char *const *envp;  /* the whole environment; NULL: the daemon's */
	int out_fd, err_fd; /* standard output and error; -1: /dev/null */
	/* Runs in the child just before exec (limits, user); nonzero fails
	 * the start with exit status 127. */
	int (*child_setup)(void *priv);
	void *priv;
	int in_fd; /* standard input; -1: /dev/null */
};
#define RUNQUEUE_COMMAND_INIT                                                                      \
	{                                                                                          \
		NULL, NULL, -1, -1, NULL, NULL, -1                                                 \
	}

/* Forks and execs: standard input `in_fd` or /dev/null, default signal
 * handlers and mask, a session (and process group) of its own. Without a
 * `child_setup` the child shares the daemon's memory until it execs (no
 * copy of the daemon's pages). The pid, or -errno. */
pid_t runqueue_spawn(const struct runqueue_command *s);

/* A task around one child process. */
struct runqueue_process {
	struct runqueue_task task;
	struct sloop_process proc;
	/* waitpid's once the child ended; exit status 127 when it could not
	 * start. A task dropped before it ran has no child: `proc.pid` 0. */
	int status;
};

/* Starts the child of a running process task (from its type's run
 * callback); the task completes when the child ends. When the child
 * cannot start, the task completes at once with exit status 127 and the
 * error is returned. */
int runqueue_process_start(struct runqueue_process *p, const struct runqueue_command *s);
/* cancel and kill callbacks for process task types: SIGTERM and SIGKILL
 * to the process group. */
void runqueue_process_cancel_cb(struct runqueue *q, struct runqueue_task *t);
void runqueue_process_kill_cb(struct runqueue *q, struct runqueue_task *t);

/* ---- a child's output as log lines ---- */

/* Lines longer than this are passed on in pieces of this size. */
#define RUNQUEUE_LINE_MAX 1024

struct runqueue_output {
	struct sloop_fd fd;
	/* One line, without its newline, NUL-terminated; it must not close
	 * the output. */
	void (*line)(struct runqueue_output *o, const char *line, size_t len);
	/* The writers closed it (or it failed): the rest was passed on and
	 * the descriptor closed (optional). */
	void (*closed)(struct runqueue_output *o);
	size_t len;
	bool cut; /* library use: the last piece was cut at the cap */
	char buf[RUNQUEUE_LINE_MAX + 1];
};

/* Opens a pipe read from the loop; returns the write end, for the child's
 * out_fd/err_fd (close it after spawning), or -errno. */
int runqueue_output_open(struct runqueue_output *o);
/* Reads what is there now, as the loop would (may call `closed`). */
void runqueue_output_read(struct runqueue_output *o);
/* Reads what is there now, passes on the last partial line and closes,
 * without calling `closed`. Harmless when closed already. */
void runqueue_output_close(struct runqueue_output *o);
static inline bool runqueue_output_is_open(const struct runqueue_output *o)
{
	return o->fd.registered;
}

#ifdef __cplusplus
}
#endif

#endif
