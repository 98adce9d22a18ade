/* Preloaded into the program by the clean-stop test: at the very end of the process's exit
 * (after main has returned, the static destructors have run and every exit handler
 * registered after this library's constructor), prints on standard error how many threads
 * besides the main one are still running: "threads at exit: N". */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

static void report_threads(void)
{
    DIR* tasks = opendir("/proc/self/task");
    int count = 0;
    if (!tasks) {
        fprintf(stderr, "threads at exit: unknown\n");
        return;
    }
    for (struct dirent* entry; (entry = readdir(tasks)) != NULL;)
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    fprintf(stderr, "threads at exit: %d\n", count - 1);
}

/* Only the program itself: the programs it runs (the board's scripts, ip) get neither this
 * library nor the sanitizer's runtime. */
__attribute__((constructor)) static void register_report(void)
{
    unsetenv("LD_PRELOAD");
    atexit(report_threads);
}
