/* The bench scripts' timing runner: runs a command (its output thrown away) and prints its
 * user, system and wall seconds and its peak resident KB on one line, to the microsecond
 * (wait4), where GNU time prints hundredths. With -n N the command runs N times in a row and
 * the times printed are the mean of one run (the peak is the largest). Its own status is 0
 * whatever the command's: a benchmark prints figures and never fails. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return t.tv_sec + t.tv_usec / 1e6; }

int main(int argc, char** argv) {
    int first = 1;
    long runs = 1;
    if (argc > 2 && argv[1][0] == '-' && argv[1][1] == 'n' && argv[1][2] == '\0') {
        runs = strtol(argv[2], NULL, 10);
        first = 3;
    }
    if (argc <= first || runs < 1) {
        fprintf(stderr, "usage: run_timed [-n N] command [argument...]\n");
        return 2;
    }
    double user = 0, sys = 0, wall = 0;
    long peak = 0;
    for (long i = 0; i < runs; ++i) {
        struct timespec a, b;
        struct rusage ru;
        int status = 0;
        clock_gettime(CLOCK_MONOTONIC, &a);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp(argv[first], argv + first);
            _exit(127);
        }
        if (pid < 0 || wait4(pid, &status, 0, &ru) < 0) return 2;
        clock_gettime(CLOCK_MONOTONIC, &b);
        user += seconds(ru.ru_utime);
        sys += seconds(ru.ru_stime);
        wall += (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
        if (ru.ru_maxrss > peak) peak = ru.ru_maxrss;
    }
    printf("%.4f %.4f %.4f %ld\n", user / runs, sys / runs, wall / runs, peak);
    return 0;
}
