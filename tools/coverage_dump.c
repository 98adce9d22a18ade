/* Linked into every executable of the coverage build (tools/coverage). With
 * SORVIK_COVERAGE_DIR set, a process writes its counters under DIR/<executable's name>/
 * (gcov's GCOV_PREFIX), so that the program's own processes are told apart from the test
 * peers that share its libraries: every SORVIK_COVERAGE_PERIOD seconds (default 2) while it
 * runs, at _exit and at its normal end. A process that is killed keeps what it ran until
 * its last dump. A forked child that ends with _exit writes nothing (the lock may have been
 * held by the parent's dump thread when it forked). Without the variable the process behaves as any coverage build does. */
#define _GNU_SOURCE
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void __gcov_dump(void);
extern void __gcov_reset(void);
void __real__exit(int status);

static pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
static pid_t s_pid;  /* the process that installed the dumps, 0 when off */

/* Adds the counters since the last dump to the files, then starts them afresh (a dump
 * without the reset would add the same counts again). */
static void dump_counters(void)
{
    pthread_mutex_lock(&s_lock);
    __gcov_dump();
    __gcov_reset();
    pthread_mutex_unlock(&s_lock);
}

static void* dump_loop(void* arg)
{
    unsigned period = *(unsigned*)arg;
    for (;;) {
        sleep(period);
        dump_counters();
    }
    return NULL;
}

void __wrap__exit(int status)
{
    if (s_pid && s_pid == getpid())
        dump_counters();
    __real__exit(status);
}

__attribute__((constructor)) static void start_coverage(void)
{
    static unsigned period = 2;
    const char* dir = getenv("SORVIK_COVERAGE_DIR");
    const char* every = getenv("SORVIK_COVERAGE_PERIOD");
    char exe[PATH_MAX];
    char prefix[PATH_MAX];
    ssize_t n;
    const char* name;
    pthread_attr_t attr;
    pthread_t thread;

    if (!dir || !*dir)
        return;
    n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return;
    exe[n] = '\0';
    name = strrchr(exe, '/');
    name = name ? name + 1 : exe;
    if (snprintf(prefix, sizeof prefix, "%s/%s", dir, name) >= (int)sizeof prefix)
        return;
    setenv("GCOV_PREFIX", prefix, 1);
    s_pid = getpid();
    if (every && atoi(every) > 0)
        period = (unsigned)atoi(every);
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attr, dump_loop, &period) != 0)
        fprintf(stderr, "coverage: no dump thread\n");
    pthread_attr_destroy(&attr);
}
