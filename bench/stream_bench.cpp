// Whole-process streaming: docprobe --stream against an expat reader of the same file, wall and
// cpu time and peak RSS, best of N.
//
//   stream_bench [--runs N] DOCPROBE FILE...
//
// Each run is a child process: docprobe --stream FILE (output to /dev/null),
// or a child that reads FILE in 64 KiB pieces into XML_Parse with no
// handlers, as a streaming expat program would. The two sides alternate run by
// run, so both meet the same load on a shared machine. Prints MB/s by wall
// time, the throughput ratio docprobe/expat by wall time and by cpu time
// (user + system, the steadier figure when other work runs), and each side's
// peak resident set.
#include <expat.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Run {
    double seconds = 1e30;
    double cpuSeconds = 1e30;
    long maxRssKb = 0;
    bool ok = true;
};

double now() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

int expatChild(const char *file) {
    int fd = open(file, O_RDONLY);
    if (fd < 0) return 2;
    XML_Parser p = XML_ParserCreate(nullptr);
    std::vector<char> buf(64 * 1024);
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0) return 2;
        if (XML_Parse(p, buf.data(), static_cast<int>(n), n == 0) == XML_STATUS_ERROR) return 1;
        if (n == 0) break;
    }
    XML_ParserFree(p);
    close(fd);
    return 0;
}

// Runs one child (docprobe when prog is set, else expat) and measures it.
Run once(const char *prog, const char *file) {
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        if (prog == nullptr) _exit(expatChild(file));
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        execl(prog, "docprobe", "--stream", file, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Run r;
    r.seconds = now() - start;
    r.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.maxRssKb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

void keepBest(Run &b, const Run &r) {
    b.ok = b.ok && r.ok;
    b.seconds = std::min(b.seconds, r.seconds);
    b.cpuSeconds = std::min(b.cpuSeconds, r.cpuSeconds);
    b.maxRssKb = std::max(b.maxRssKb, r.maxRssKb);
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 3;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
        runs = std::max(1, std::atoi(argv[i + 1]));
        i += 2;
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: stream_bench [--runs N] DOCPROBE FILE...\n");
        return 2;
    }
    const char *docprobe = argv[i++];
    std::printf("%-36s %10s %10s %7s %9s %9s %9s %12s %12s\n", "file", "tessel MB/s", "expat MB/s",
                "ratio", "tessel cpu", "expat cpu", "cpu ratio", "tessel RSS", "expat RSS");
    for (; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) continue;
        double mb = static_cast<double>(st.st_size) / 1e6;
        Run t, e;
        for (int k = 0; k < runs; k++) {
            keepBest(t, once(docprobe, argv[i]));
            keepBest(e, once(nullptr, argv[i]));
        }
        std::string name = argv[i];
        if (name.size() > 36) name = "..." + name.substr(name.size() - 33);
        std::printf("%-36s %10.0f %10.0f %7.2f %8.2fs %8.2fs %9.2f %9.1f MiB %9.1f MiB%s\n",
                    name.c_str(), mb / t.seconds, mb / e.seconds, e.seconds / t.seconds,
                    t.cpuSeconds, e.cpuSeconds, e.cpuSeconds / t.cpuSeconds,
                    static_cast<double>(t.maxRssKb) / 1024, static_cast<double>(e.maxRssKb) / 1024,
                    t.ok && e.ok ? "" : "  (a run failed)");
    }
    return 0;
}
