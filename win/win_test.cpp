// The Windows build under wine: the platform layer, the attach core and the kvn32.dll stand-in,
// run as real processes. Without arguments it runs every check and exits 1 when one fails.
// The other modes are the processes the checks start, and the lookup the script checks:
//
//   vz-win-test attach [--wait MS] [--reserve-base] [--size-on-pause K BYTES]
//   vz-win-test hostdir
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/attach_core.h"
#include "host/kvn32_api.h"
#include "platform/error_box.h"
#include "platform/host_directory_values.h"
#include "platform/shared_region.h"

namespace {

// The checks compare this text byte for byte, blank line included. The error box log adds a
// newline, two dashes and a newline after it, so callers append that ending themselves.
const char kNoSize[] = "Could not get size of Mapping object\n\nis APRS configured in KVN32.cfg?";
const char kHostKey[] = "SOFTWARE\\Dorwick\\KVN32";
// Used in two roles: the address the checks expect views at, and the address the attaching process
// reserves when it has to make the mapping fail.
const uintptr_t kBase = kRegionBase;

// ---- the attaching process ----

int g_pauses = 0;
// Which pause writes the size, counted from 1. At 0 no pause does, because g_pauses is raised
// before the two are compared.
int g_sizeOnPause = 0;
long g_sizeToSet = 0;

// Counts the attempts that found no size; on the chosen one the region gets its size, the way
// a host finishing its set-up writes it while the client waits.
void CountingPause(int ms) {
    ++g_pauses;
    // The parent process counts the lines starting with "pause " to learn how many attempts
    // waited, so this wording is part of the protocol between the two processes.
    printf("pause %d\n", g_pauses);
    if (g_pauses == g_sizeOnPause) {
        // Opens the object by name and maps a second view wherever the system puts it, as another
        // process would. When no region exists the handle is null and the pause does nothing but
        // wait.
        HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, SharedRegionName());
        void *v = h ? MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
        if (v) {
            static_cast<SharedRegionHeader *>(v)->regionSize = int32_t(g_sizeToSet);
            UnmapViewOfFile(v);
        }
        if (h)
            CloseHandle(h);
    }
    // The sleep comes after the write, so the attempt that follows this pause already finds the
    // size in place.
    Sleep(DWORD(ms));
}

// Whether a view of a section lies at the base (wine keeps unused ranges reserved, so "not
// free" alone would not tell).
bool ViewAtBase() {
    MEMORY_BASIC_INFORMATION info;
    // MEM_MAPPED tells a section view from a plain reservation: memory reserved with VirtualAlloc,
    // as --reserve-base does, is of private type and does not count as a view.
    return VirtualQuery(reinterpret_cast<void *>(kBase), &info, sizeof info) != 0 &&
           info.State != MEM_FREE && info.Type == MEM_MAPPED;
}

// Runs one attach and prints what it found as key=value lines, which the parent reads back with
// Field. Exit status is 0 when attached, 1 when refused and 3 for a bad argument.
int AttachMain(int argc, char **argv) {
    AttachOptions options;
    options.waitMs = 20;
    options.pause = CountingPause;
    bool reserve = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Each option checks that its values are there before consuming them. One that lacks them
        // falls through to the last branch and is reported as unknown.
        if (a == "--wait" && i + 1 < argc) {
            options.waitMs = atoi(argv[++i]);
        } else if (a == "--reserve-base") {
            reserve = true;
        } else if (a == "--size-on-pause" && i + 2 < argc) {
            g_sizeOnPause = atoi(argv[++i]);
            g_sizeToSet = atol(argv[++i]);
        } else {
            fprintf(stderr, "attach: unknown argument %s\n", a.c_str());
            return 3;
        }
    }
    void *reserved = nullptr;
    if (reserve) {
        // The reservation has to be in place before the attach, which then cannot map its view at
        // this address. If the reservation itself fails, the line shows zeros and the parent's
        // comparison with the base reports it.
        reserved =
            VirtualAlloc(reinterpret_cast<void *>(kBase), 0x10000, MEM_RESERVE, PAGE_NOACCESS);
        printf("reserved=%08lx\n",
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(reserved)));
    }
    std::string own;
    const bool attached = AttachRegionWith(ShowErrorBox, options, &own);
    printf("attached=%d\n", attached ? 1 : 0);
    if (!attached) {
        if (reserved)
            VirtualFree(reserved, 0, MEM_RELEASE);
        // Nothing of the attempts may be left: no view at the base, no object of ours.
        printf("view_left=%d\n", ViewAtBase() ? 1 : 0);
        // Opens and never creates, so success means that something still keeps the object alive.
        // While a host runs that is the host's own object, so only the cases without a host look
        // at this line.
        HANDLE left = OpenFileMappingA(FILE_MAP_READ, FALSE, SharedRegionName());
        printf("object_left=%d\n", left ? 1 : 0);
        if (left)
            CloseHandle(left);
        fflush(stdout);
        return 1;
    }
    printf("view=%08lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(g_region.base)));
    printf("own=%s\n", own.c_str());
    printf("max=%d\n", int(RegionArea(g_region)->MaxStations));
    std::string calls;
    WalkStations(g_region, [&](StationRecord *s) {
        // The comma goes in front of every call but the first, so two records give
        // "VZ1ABC-3,VZ2XYZ" and none gives an empty string.
        calls += (calls.empty() ? "" : ",") + FieldText(s->callsign);
        return true;
    });
    printf("stations=%s\n", calls.c_str());
    double lat = 0, lon = 0;
    OwnPosition(&lat, &lon);
    printf("position=%.4f %.4f\n", lat, lon);
    fflush(stdout);
    return 0;
}

// Does the same lookup as RegistryRules, but on whatever the registry holds at the time, and
// prints the directory alone on one line.
int HostDirMain() {
    printf("%s\n",
           HostDirectoryFrom(ReadHostDirectoryValues(), ExpandEnvironmentReferences).c_str());
    return 0;
}

// ---- the checks ----

const char *g_case = "";
// Begin clears this, Fail sets it and End reads it, so a case with several failed expectations
// adds just one to g_failedCases.
bool g_caseFailed = false;
int g_failedCases = 0;

// Makes line breaks visible so that a failure message with multi-line text in it stays on one line
// of the report.
std::string Shown(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Reports and carries on. The case keeps running after a failure, which lets it reach StopHost and
// End.
void Fail(const std::string &why) {
    printf("    FAIL: %s\n", why.c_str());
    g_caseFailed = true;
}

void Expect(bool ok, const std::string &what) {
    if (!ok)
        Fail(what);
}

// Compares strings only. Callers turn numbers into text first, so that both values can be shown in
// the message.
void ExpectEq(const std::string &what, const std::string &got, const std::string &want) {
    if (got != want)
        Fail(what + ": got \"" + Shown(got) + "\", want \"" + Shown(want) + "\"");
}

// Keeps the pointer and not a copy, so the name has to stay valid until End prints it. Literals
// and the names in the table of registry cases do.
void Begin(const char *name) {
    g_case = name;
    g_caseFailed = false;
}

// Closes what Begin opened. The flush puts the result out at once, so it is not lost if a later
// case ends the process.
void End() {
    printf("%s - %s\n", g_caseFailed ? "not ok" : "ok", g_case);
    if (g_caseFailed)
        ++g_failedCases;
    fflush(stdout);
}

// A file that cannot be opened reads as empty. The checks rely on this: an error box log that was
// never written compares equal to "", meaning no box was shown.
std::string ReadFile(const std::string &path) {
    std::string out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

// The lines of a program's output, carriage returns dropped.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Keeps a last line that has no newline, as a process that was cut short may leave. Text
    // ending in a newline does not yield an extra empty line.
    if (!line.empty())
        out.push_back(line);
    return out;
}

// The value of the first "key=value" line for key, or "(missing)".
std::string Field(const std::vector<std::string> &lines, const std::string &key) {
    for (const std::string &l : lines)
        if (l.compare(0, key.size() + 1, key + "=") == 0)
            return l.substr(key.size() + 1);
    return "(missing)";
}

int CountPrefix(const std::vector<std::string> &lines, const std::string &prefix) {
    int n = 0;
    for (const std::string &l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

// The result keeps its trailing separator, so a program name can be appended directly:
// "C:\t\a.exe" gives "C:\t\". Without any separator, find_last_of returns npos, adding 1 wraps to
// 0, and the result is empty.
std::string ProgramDir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

// Starts a program of this folder with its standard output in outFile; the child inherits this
// process's environment. Returns the process handle, or nullptr.
HANDLE Start(const std::string &program, const std::string &args, const std::string &outFile) {
    // TRUE makes the file handle inheritable. Together with the TRUE passed to CreateProcessA it
    // is what lets the child write to the file; either one alone would not do.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // FILE_SHARE_READ lets this process read the output while the child still has the file open.
    // StartHost depends on it, since it reads the host's lines while the host runs on.
    HANDLE out = CreateFileA(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return nullptr;
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi;
    // No application name is passed, so Windows takes the program from the command line. The
    // quotes keep a folder with spaces in its name from being split there.
    std::string cmd = "\"" + ProgramDir() + program + "\" " + args;
    const BOOL ok =
        CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The child holds its own inherited handle by now. This copy is closed whether or not the
    // start succeeded, so neither path leaks it.
    CloseHandle(out);
    if (!ok)
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Waits for a process and returns its exit status; 259 when it did not end in time.
DWORD Finish(HANDLE process, DWORD timeoutMs = 30000) {
    // Starting from STILL_ACTIVE, which is 259, makes a wait that timed out look the same as a
    // process that is still running. That process is then ended with status 99, but the caller
    // still gets 259.
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    if (code == STILL_ACTIVE)
        TerminateProcess(process, 99);
    // Finish takes over the handle: the caller must not use or close it afterwards.
    CloseHandle(process);
    return code;
}

// A running host with the events that control it. The handles belong to this struct until StopHost
// closes them, and any of them may be null after a start that failed halfway.
struct Host {
    HANDLE process = nullptr;
    HANDLE ready = nullptr;
    HANDLE stop = nullptr;
    std::vector<std::string> lines;
};

// Starts the host program with args and waits until its region is set up.
bool StartHost(const std::string &tag, const std::string &args, Host *h) {
    const std::string ready = "VZWinTest-" + tag + "-ready";
    const std::string stop = "VZWinTest-" + tag + "-stop";
    // The events must exist before the host starts, because it only opens them by name and exits
    // with 3 when it cannot. They are manual-reset, so a signal stays visible however late the
    // other side waits.
    h->ready = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
    h->stop = CreateEventA(nullptr, TRUE, FALSE, stop.c_str());
    const std::string out = tag + "-host.out";
    h->process = Start("vz-win-host.exe", "--ready " + ready + " --stop " + stop + " " + args, out);
    if (!h->process) {
        Fail("cannot start vz-win-host.exe");
        return false;
    }
    // Waiting on the process as well means that a host which exits early is noticed at once and
    // not after 30 seconds. With both signalled, the lower index wins and the host counts as
    // ready.
    HANDLE waits[2] = {h->ready, h->process};
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, 30000);
    // The host flushes its output before it sets the ready event, so its "view" and "size" lines
    // are in the file by now.
    h->lines = Lines(ReadFile(out));
    if (w != WAIT_OBJECT_0) {
        Fail("the host did not get ready: " + Shown(ReadFile(out)));
        return false;
    }
    return true;
}

// Copes with any half-started state, so the cases call it whether StartHost succeeded or not. The
// stop event is set before the wait; the other way round, Finish would wait for a host that nobody
// had told to stop.
void StopHost(Host *h) {
    if (h->stop)
        SetEvent(h->stop);
    if (h->process)
        Expect(Finish(h->process) == 0, "the host ends cleanly when told to stop");
    if (h->ready)
        CloseHandle(h->ready);
    if (h->stop)
        CloseHandle(h->stop);
    *h = Host();
}

// What one attaching process left behind. When it could not be started, the fields keep their
// defaults and Fail has already marked the case.
struct Attach {
    DWORD status = 0;
    std::vector<std::string> lines;
    std::string errorBox;  // every text the error box was given, as its log holds them
};

Attach RunAttach(const std::string &tag, const std::string &args) {
    const std::string log = tag + "-errorbox.log";
    // A log from an earlier run would be taken for an error box shown in this one.
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("VZ_ERRORBOX_LOG", log.c_str());
    const std::string out = tag + "-attach.out";
    Attach a;
    HANDLE p = Start("vz-win-test.exe", "attach " + args, out);
    // The child received its copy of the environment when it was created, so the variable can be
    // removed here while the child is still running.
    SetEnvironmentVariableA("VZ_ERRORBOX_LOG", nullptr);
    if (!p) {
        Fail("cannot start the attaching process");
        return a;
    }
    // The process has to end before its files are read, otherwise its output could be incomplete.
    a.status = Finish(p);
    a.lines = Lines(ReadFile(out));
    a.errorBox = ReadFile(log);
    return a;
}

// Each case works on a region name of its own, so no case sees another's region.
void UseRegionName(const std::string &tag) {
    // The process id keeps test programs running at the same time apart, as in
    // "VZWinTest-1234-nohost". Host and attaching process inherit the variable, so this must come
    // before either is started.
    const std::string name = "VZWinTest-" + std::to_string(GetCurrentProcessId()) + "-" + tag;
    SetEnvironmentVariableA("VZ_REGION_NAME", name.c_str());
}

// Uses the same format as the programs that print addresses, eight lower-case digits with leading
// zeros, so the results can be compared as text: 0x1000 becomes "00001000".
std::string Hex(uintptr_t v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(v));
    return buf;
}

void HostAndClientShareTheRegion() {
    Begin("a host creates the region at the base, another process attaches and reads it");
    // The real name of the region, as host and client use it when nothing overrides it.
    SetEnvironmentVariableA("VZ_REGION_NAME", nullptr);
    Host host;
    if (StartHost("shared",
                  "--call VZ0WIN-7 --max 12 --messages 8 --station VZ1ABC-3 "
                  "--station VZ2XYZ --lat 48.1374 --lon 11.5755",
                  &host)) {
        ExpectEq("the host's view", Field(host.lines, "view"), Hex(kBase));
        HANDLE named = OpenFileMappingA(FILE_MAP_READ, FALSE, "VUVERERStationsMappingObject");
        Expect(named != nullptr, "the region exists under the name VUVERERStationsMappingObject");
        if (named)
            CloseHandle(named);

        const Attach a = RunAttach("shared", "");
        ExpectEq("exit status", std::to_string(a.status), "0");
        ExpectEq("error box", a.errorBox, "");
        // The line must be the first one, ahead of "attached=1", so it is written during the
        // attach itself. The space after the call is part of the expected text.
        ExpectEq("start-up line", a.lines.empty() ? "" : a.lines[0],
                 "KVN32 Configured with MaxStations 12 APRSCall VZ0WIN-7 ");
        ExpectEq("attached", Field(a.lines, "attached"), "1");
        ExpectEq("the client's view", Field(a.lines, "view"), Hex(kBase));
        ExpectEq("own call", Field(a.lines, "own"), "VZ0WIN-7");
        ExpectEq("MaxStations", Field(a.lines, "max"), "12");
        ExpectEq("stations through the walk", Field(a.lines, "stations"), "VZ1ABC-3,VZ2XYZ");
        ExpectEq("own position", Field(a.lines, "position"), "48.1374 11.5755");

        // Seen from a third view at another address, through the same translated walk.
        HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, "VUVERERStationsMappingObject");
        void *v = h ? MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0) : nullptr;
        Expect(v != nullptr, "the region can be opened again while the host holds it");
        if (v) {
            MEMORY_BASIC_INFORMATION info;
            VirtualQuery(v, &info, sizeof info);
            // VirtualQuery reports the size in whole pages from the start of the view. This gives
            // the walk its bound without relying on the regionSize stored in the region.
            const RegionView view{static_cast<uint8_t *>(v), info.RegionSize};
            Expect(RegionHeader(view)->messagesChanged == 1,
                   "the attach raised messagesChanged, which the host had cleared");
            std::string calls;
            WalkStations(view, [&](StationRecord *s) {
                calls += (calls.empty() ? "" : ",") + FieldText(s->callsign);
                return true;
            });
            ExpectEq("stations through a view elsewhere", calls, "VZ1ABC-3,VZ2XYZ");
            UnmapViewOfFile(v);
        }
        if (h)
            CloseHandle(h);
    }
    // The host has to stay up until all the reading above is done, as its handle and view keep the
    // region alive.
    StopHost(&host);
    End();
}

void NoHostFiveAttempts() {
    Begin("no host: five attempts, the size message, nothing left behind");
    UseRegionName("nohost");
    const Attach a = RunAttach("nohost", "--wait 20");
    ExpectEq("exit status", std::to_string(a.status), "1");
    ExpectEq("attempts that waited", std::to_string(CountPrefix(a.lines, "pause ")), "5");
    // The log holds a single entry, so the message came once after the fifth attempt and not once
    // for each.
    ExpectEq("error box", a.errorBox, std::string(kNoSize) + "\n--\n");
    ExpectEq("attached", Field(a.lines, "attached"), "0");
    ExpectEq("no view left at the base", Field(a.lines, "view_left"), "0");
    ExpectEq("no region object left", Field(a.lines, "object_left"), "0");
    End();
}

void HostStillSettingUp() {
    Begin("a host still setting up is retried until its size is set");
    UseRegionName("unsized");
    Host host;
    if (StartHost("unsized", "--unsized --call VZ3SET --max 4 --messages 2 --station VZ4ONE",
                  &host)) {
        // The host prints its real size before it clears regionSize, so the "size" line can serve
        // as the value to set. Attempts one and two find 0 and pause, the second pause writes the
        // size, and the third attempt attaches, which leaves two "pause" lines.
        const Attach a =
            RunAttach("unsized", "--wait 20 --size-on-pause 2 " + Field(host.lines, "size"));
        ExpectEq("exit status", std::to_string(a.status), "0");
        ExpectEq("attempts that waited", std::to_string(CountPrefix(a.lines, "pause ")), "2");
        ExpectEq("error box", a.errorBox, "");
        ExpectEq("own call", Field(a.lines, "own"), "VZ3SET");
        ExpectEq("MaxStations", Field(a.lines, "max"), "4");
        ExpectEq("stations through the walk", Field(a.lines, "stations"), "VZ4ONE");
    }
    StopHost(&host);
    End();
}

void VersionMismatch() {
    Begin("a region of version 2 is refused");
    UseRegionName("version");
    Host host;
    if (StartHost("version", "--version 2 --call VZ5VER", &host)) {
        const Attach a = RunAttach("version", "");
        ExpectEq("exit status", std::to_string(a.status), "1");
        ExpectEq("error box", a.errorBox, "Version Mismatch with kvn32.dll\n--\n");
        ExpectEq("no start-up line", std::to_string(CountPrefix(a.lines, "KVN32 ")), "0");
        // Only the view is checked here. The object still exists because the host holds it.
        ExpectEq("no view left at the base", Field(a.lines, "view_left"), "0");
    }
    StopHost(&host);
    End();
}

void RegionClaimsTooMuch() {
    Begin("a region that claims more than its object holds is refused");
    UseRegionName("claim");
    Host host;
    // The claim is 1 MiB for a region laid out for two stations and two messages. The host writes
    // it over the size that the region writer had set.
    if (StartHost("claim", "--call VZ7BIG --max 2 --messages 2 --claim 1048576", &host)) {
        const Attach a = RunAttach("claim", "");
        ExpectEq("exit status", std::to_string(a.status), "1");
        ExpectEq("error box", a.errorBox, std::string(kNoSize) + "\n--\n");
        // A size that is too large is refused at once. Only a missing size is retried, although
        // both end with the same message.
        ExpectEq("attempts that waited", std::to_string(CountPrefix(a.lines, "pause ")), "0");
        ExpectEq("no view left at the base", Field(a.lines, "view_left"), "0");
    }
    StopHost(&host);
    End();
}

void BaseTakenInTheClient() {
    // ERROR_INVALID_ADDRESS is 487, so the log reads "Could not map view of file (487)." The first
    // of the two newlines belongs to the message itself and the second to the log's ending.
    const std::string mapFailed =
        "Could not map view of file (" + std::to_string(ERROR_INVALID_ADDRESS) + ").\n\n--\n";
    Begin("the base is taken in the attaching process: the view cannot be mapped");
    UseRegionName("taken");
    Host host;
    if (StartHost("taken", "--call VZ6TKN", &host)) {
        // The reservation affects only the process that makes it, so the host still gets its view
        // at the base. This shows that the failure below comes from the client's address space.
        ExpectEq("the host's view", Field(host.lines, "view"), Hex(kBase));
        const Attach a = RunAttach("taken", "--reserve-base");
        ExpectEq("the base was reserved first", Field(a.lines, "reserved"), Hex(kBase));
        ExpectEq("exit status", std::to_string(a.status), "1");
        ExpectEq("error box", a.errorBox, mapFailed);
        ExpectEq("attached", Field(a.lines, "attached"), "0");
    }
    StopHost(&host);
    End();

    Begin("the base is taken and no host runs: the object made for the attempt is gone again");
    UseRegionName("takennohost");
    const Attach a = RunAttach("takennohost", "--reserve-base");
    ExpectEq("the base was reserved first", Field(a.lines, "reserved"), Hex(kBase));
    ExpectEq("error box", a.errorBox, mapFailed);
    // A failed mapping is final: the attach gives up without a pause, unlike a region whose size
    // is not set yet.
    ExpectEq("attempts that waited", std::to_string(CountPrefix(a.lines, "pause ")), "0");
    ExpectEq("no region object left", Field(a.lines, "object_left"), "0");
    End();
}

// A registry value to write: absent when name is null.
struct RegValue {
    const char *name;
    DWORD type;
    // Written for string types only. For REG_DWORD the data is ignored and WriteKey stores a fixed
    // number, since such a case needs just the wrong type.
    std::string data;
};

// One row of the lookup table: what the registry holds beforehand and the directory that must come
// out. With keyPresent false the key is deleted and values is not looked at.
struct RegCase {
    const char *name;
    bool keyPresent;
    std::vector<RegValue> values;
    std::string expected;
};

bool WriteKey(const RegCase &c) {
    // Starts from nothing, so that values of the previous case cannot show through. The result is
    // ignored because the key may well not exist.
    RegDeleteKeyA(HKEY_CURRENT_USER, kHostKey);
    if (!c.keyPresent)
        return true;
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kHostKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const RegValue &v : c.values) {
        LONG rc;
        if (v.type == REG_DWORD) {
            const DWORD d = 7;
            rc = RegSetValueExA(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&d),
                                sizeof d);
        } else {
            rc = RegSetValueExA(key, v.name, 0, v.type,
                                reinterpret_cast<const BYTE *>(v.data.c_str()),
                                DWORD(v.data.size() + 1));
        }
        // One failed write makes the whole result false, but the loop goes on so that the key is
        // still closed below.
        ok = ok && rc == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

// Replaces the key under HKEY_CURRENT_USER for each case and deletes it at the end, so a run does
// not preserve what the key held before.
void RegistryRules() {
    const char *kvn = "KVN Directory";
    const char *cfg = "Config File Location";
    const std::string longValue(300, 'k');
    SetEnvironmentVariableA("VZ_WIN_ROOT", "C:\\vz\\root");
    // The reference itself has 13 characters and fits easily; only its expansion to 300 is too
    // long. That separates this case from the one where the stored value is too long.
    SetEnvironmentVariableA("VZ_WIN_LONG", std::string(300, 'e').c_str());
    // Removes the variable in case it was inherited, so that the reference to it is certain to be
    // unknown.
    SetEnvironmentVariableA("VZ_NO_SUCH_NAME", nullptr);
    // Every expected result ends in a slash, even when no directory was found or the value already
    // ends in a backslash. The cut values therefore come to 259 characters plus the slash.
    const std::vector<RegCase> cases = {
        {"key missing: only the separator", false, {}, "/"},
        {"key without values: only the separator", true, {}, "/"},
        {"KVN Directory comes first",
         true,
         {{kvn, REG_SZ, "C:\\KVN32"}, {cfg, REG_SZ, "D:\\Config"}},
         "C:\\KVN32/"},
        {"two double quotes in KVN Directory: Config File Location is used",
         true,
         {{kvn, REG_SZ, "\"\""}, {cfg, REG_SZ, "C:\\Program Files\\KVN32"}},
         "C:\\Program Files\\KVN32/"},
        {"empty KVN Directory: Config File Location is used",
         true,
         {{kvn, REG_SZ, ""}, {cfg, REG_SZ, "C:\\Host"}},
         "C:\\Host/"},
        {"KVN Directory missing: Config File Location is used",
         true,
         {{cfg, REG_SZ, "C:\\Host"}},
         "C:\\Host/"},
        {"a double quote and another character is a directory",
         true,
         {{kvn, REG_SZ, "\"C"}, {cfg, REG_SZ, "C:\\Host"}},
         "\"C/"},
        {"three double quotes are a directory",
         true,
         {{kvn, REG_SZ, "\"\"\""}, {cfg, REG_SZ, "C:\\Host"}},
         "\"\"\"/"},
        {"two double quotes in both: empty",
         true,
         {{kvn, REG_SZ, "\"\""}, {cfg, REG_SZ, "\"\""}},
         "/"},
        {"environment reference with backslashes is expanded",
         true,
         {{kvn, REG_SZ, "%VZ_WIN_ROOT%\\KVN32"}},
         "C:\\vz\\root\\KVN32/"},
        {"reference in Config File Location is expanded too",
         true,
         {{kvn, REG_SZ, "\"\""}, {cfg, REG_SZ, "%VZ_WIN_ROOT%\\cfg"}},
         "C:\\vz\\root\\cfg/"},
        {"expandable string value", true, {{kvn, REG_EXPAND_SZ, "%VZ_WIN_ROOT%"}}, "C:\\vz\\root/"},
        {"unknown reference stays as written",
         true,
         {{kvn, REG_SZ, "%VZ_NO_SUCH_NAME%\\KVN32"}},
         "%VZ_NO_SUCH_NAME%\\KVN32/"},
        {"trailing backslash stays", true, {{kvn, REG_SZ, "C:\\KVN32\\"}}, "C:\\KVN32\\/"},
        {"value longer than its buffer is cut to 259 bytes",
         true,
         {{kvn, REG_SZ, longValue}},
         std::string(259, 'k') + "/"},
        {"expansion longer than its buffer is cut to 259 bytes",
         true,
         {{kvn, REG_SZ, "%VZ_WIN_LONG%"}},
         std::string(259, 'e') + "/"},
        {"KVN Directory that is not a string is not read",
         true,
         {{kvn, REG_DWORD, ""}, {cfg, REG_SZ, "C:\\Host"}},
         "C:\\Host/"},
    };
    for (const RegCase &c : cases) {
        Begin(c.name);
        if (!WriteKey(c))
            Fail("cannot write the registry values");
        const std::string dir =
            HostDirectoryFrom(ReadHostDirectoryValues(), ExpandEnvironmentReferences);
        ExpectEq("HostDirectory", dir, c.expected);
        if (!c.keyPresent) {
            // The lookup leaves the key behind, empty.
            HKEY key;
            // Starts at a number that is not expected, so a query that fails cannot pass for an
            // empty key.
            DWORD values = 99;
            const bool exists =
                RegOpenKeyExA(HKEY_CURRENT_USER, kHostKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
            Expect(exists, "the key exists after the lookup");
            if (exists) {
                RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                 nullptr, nullptr, nullptr, nullptr);
                RegCloseKey(key);
                ExpectEq("values in the created key", std::to_string(values), "0");
            }
        }
        End();
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, kHostKey);
}

// Names of the DLLs a module imports, or the names a module exports.
std::vector<std::string> ImportNames(HMODULE m) {
    std::vector<std::string> out;
    const uint8_t *base = reinterpret_cast<const uint8_t *>(m);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!d.VirtualAddress)
        return out;
    // The descriptors carry no count; an entry whose Name is 0 ends the list.
    for (const auto *i = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + d.VirtualAddress);
         i->Name; ++i)
        out.push_back(reinterpret_cast<const char *>(base + i->Name));
    return out;
}

std::vector<std::string> ExportNames(HMODULE m) {
    std::vector<std::string> out;
    const uint8_t *base = reinterpret_cast<const uint8_t *>(m);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!d.VirtualAddress)
        return out;
    const auto *e = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + d.VirtualAddress);
    const auto *names = reinterpret_cast<const DWORD *>(base + e->AddressOfNames);
    // Counts names, not functions, so an export that has only an ordinal is not listed. The name
    // table is sorted, which the loader needs for its search, so the expected list has to be in
    // that order too.
    for (DWORD i = 0; i < e->NumberOfNames; ++i)
        out.push_back(reinterpret_cast<const char *>(base + names[i]));
    return out;
}

std::string Joined(const std::vector<std::string> &v) {
    std::string out;
    for (const std::string &s : v)
        out += (out.empty() ? "" : ",") + s;
    return out;
}

// Takes the answer from main, because by the time a check runs it could no longer tell when the
// library was loaded.
void HostLibrary(bool loadedBeforeMain) {
    Begin("kvn32.dll is bound at load time and both exports reach it");
    Expect(loadedBeforeMain, "kvn32.dll was loaded before main ran");
    bool imports = false;
    // The comparison ignores case, as module names on Windows do.
    for (const std::string &n : ImportNames(GetModuleHandleA(nullptr)))
        imports = imports || lstrcmpiA(n.c_str(), "kvn32.dll") == 0;
    Expect(imports, "the program's import table names kvn32.dll");
    HMODULE dll = GetModuleHandleA("kvn32.dll");
    if (dll)
        ExpectEq("exported names", Joined(ExportNames(dll)), "APISendAPRSMessage,APISendBeacon");

    const std::string log = "kvn32-calls.log";
    // The library appends to its log, so lines left from an earlier run would add to those
    // expected below.
    DeleteFileA(log.c_str());
    // Setting the variable this late works because the library asks Windows for it on each call
    // and keeps no copy from its start.
    SetEnvironmentVariableA("VZ_KVN32_LOG", log.c_str());
    const int sent = APISendAPRSMessage("filter r/48.14/11.58/50", "SERVER");
    const int beacon = APISendBeacon();
    SetEnvironmentVariableA("VZ_KVN32_LOG", nullptr);
    // A result of 0 means that the line was written. Without the variable the library would return
    // -1, so this also shows that the setting reached it.
    ExpectEq("message result", std::to_string(sent), "0");
    ExpectEq("beacon result", std::to_string(beacon), "0");
    ExpectEq("calls the library saw", ReadFile(log),
             "APISendAPRSMessage\tfilter r/48.14/11.58/50\tSERVER\nAPISendBeacon\n");
    End();
}

}  // namespace

int main(int argc, char **argv) {
    // Taken first thing: nothing in this program loads the library on its own.
    const bool hostLibraryLoaded = GetModuleHandleA("kvn32.dll") != nullptr;
    // The checks start this same program with "attach" to get a separate process. These modes must
    // return before the checks below, or each child would run the whole suite again.
    if (argc > 1 && strcmp(argv[1], "attach") == 0)
        return AttachMain(argc, argv);
    if (argc > 1 && strcmp(argv[1], "hostdir") == 0)
        return HostDirMain();
    if (argc > 1) {
        fprintf(stderr, "usage: vz-win-test [attach ...|hostdir]\n");
        return 3;
    }
    HostLibrary(hostLibraryLoaded);
    HostAndClientShareTheRegion();
    NoHostFiveAttempts();
    HostStillSettingUp();
    VersionMismatch();
    RegionClaimsTooMuch();
    BaseTakenInTheClient();
    RegistryRules();
    printf("%d failed\n", g_failedCases);
    // The status only says whether any case failed; the number of failed cases is in the line
    // printed before it.
    return g_failedCases ? 1 : 0;
}
