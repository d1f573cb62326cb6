// vz-region-tool: a host region with exactly the stations given, for end-to-end tests that
// need stations at known places. Runs until SIGTERM or SIGINT, then removes the region.
//   vz-region-tool NAME OWNCALL LAT LON [CALL,LAT,LON[,WEATHER[,SYMROW,SYMCOL]]]...
// With VZ_REGION_COMMANDS set it also follows a command file (below).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kvn32/region_writer.h"

static volatile sig_atomic_t g_stop = 0;
static void Stop(int) { g_stop = 1; }

static std::vector<std::string> Split(const std::string &s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s NAME OWNCALL LAT LON [CALL,LAT,LON[,WEATHER[,ROW,COL]]]...\n", argv[0]);
        return 2;
    }
    const char *name = argv[1];
    const size_t size = RegionWriter::SizeFor(64, 16);
    shm_unlink(name);
    const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0) {
        perror("shm");
        return 1;
    }
    void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED) {
        perror("mmap");
        return 1;
    }
    RegionWriter w(mem, size, 64, 16);
    w.SetOwnStation(argv[2], atof(argv[3]), atof(argv[4]));
    const int32_t now = int32_t(time(nullptr));
    for (int i = 5; i < argc; ++i) {
        const std::vector<std::string> f = Split(argv[i], ',');
        if (f.size() < 3) continue;
        StationRecord *s = w.AddStation(f[0].c_str());
        if (!s) break;
        w.MoveStation(s, atof(f[1].c_str()), atof(f[2].c_str()), now);
        if (f.size() > 3) RegionWriter::SetText(s->weather, f[3].c_str());
        if (f.size() > 5) {
            s->symbolRow = atoi(f[4].c_str());
            s->symbolColumn = atoi(f[5].c_str());
        }
        RegionWriter::SetText(s->firstText, "test station");
    }
    signal(SIGTERM, Stop);
    signal(SIGINT, Stop);
    printf("ready\n");
    fflush(stdout);
    // With VZ_REGION_COMMANDS naming a file, lines appended to it act on the region as a host
    // would while it runs:
    //   received FROM TO NUMBER TEXT...   a received message (NUMBER "-": not numbered)
    const char *commands = getenv("VZ_REGION_COMMANDS");
    FILE *in = commands && *commands ? fopen(commands, "a+") : nullptr;
    char line[512];
    while (!g_stop) {
        if (!in) {
            pause();
            continue;
        }
        clearerr(in);
        while (fgets(line, sizeof line, in)) {
            std::string l(line);
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
            const std::vector<std::string> f = Split(l, ' ');
            if (f.size() >= 5 && f[0] == "received") {
                std::string text = f[4];
                for (size_t i = 5; i < f.size(); ++i) text += " " + f[i];
                char when[32];
                const time_t t = time(nullptr);
                strftime(when, sizeof when, "%H:%M:%S", localtime(&t));
                w.AddReceived(f[1].c_str(), f[2].c_str(), text.c_str(),
                              f[3] == "-" ? "" : f[3].c_str(), when);
                printf("did %s\n", l.c_str());
                fflush(stdout);
            }
        }
        usleep(50 * 1000);
    }
    if (in) fclose(in);
    munmap(mem, size);
    close(fd);
    shm_unlink(name);
    return 0;
}
