// Reading strace logs back: the program's own calls numbered per syscall as strace's when=
// counts them, what each call acts on, and which calls are points of the sweep.
#include <gtest/gtest.h>

#include "crash/strace_log.h"

namespace crash {
namespace {

// kLog spells this path out itself, so the two must be changed together.
const std::string kRoot = "/scratch/000/root";

// A log written with -f -y: the program (pid 100) and a script it ran (pid 101), whose
// calls must not count, a call cut short by the script's, and a killed end.
const char *kLog =
    "100 execve(\"/usr/bin/pzum\", [\"pzum\"], 0x7ffd /* 5 vars */) = 0\n"
    "100 openat(AT_FDCWD</scratch/000/root>, \"/lib/libc.so.6\", O_RDONLY|O_CLOEXEC) = "
    "3</lib/libc.so.6>\n"
    "100 openat(AT_FDCWD</scratch/000/root>, \"/scratch/000/root/var/lib/zum/lock\", "
    "O_RDWR|O_CREAT|O_CLOEXEC, 0640) = 3</scratch/000/root/var/lib/zum/lock>\n"
    "100 write(1</work/out.txt>, \"pzum: installing b 1/2\\n\", 23) = 23\n"
    "100 mkdir(\"/scratch/000/root/var/lib/zum/stagearea\", 0700) = -1 EEXIST (File exists)\n"
    "100 mkdirat(8</scratch/000/root/usr/share>, \"b\", 0755) = 0\n"
    "100 mkdir(\"data\", 0755)                 = 0\n"
    "101 execve(\"/bin/sh\", [\"sh\", \"-c\", \"cd x\"], 0x5 /* 2 vars */) = 0\n"
    "101 openat(AT_FDCWD, \"/etc/ld.so.cache\", O_RDONLY|O_CLOEXEC) = 3\n"
    "101 write(1, \"pre\\n\", 4) = 4\n"
    "101 write(1, \"pre, again, with \\\"a quote\\\") = 9\\n\", 30) = 30\n"
    "100 renameat2(AT_FDCWD</scratch/000/root>, \"var/lib/zum/installed/.a.new\", "
    "AT_FDCWD</scratch/000/root>, \"var/lib/zum/installed/a\", RENAME_NOREPLACE <unfinished "
    "...>\n"
    "101 +++ exited with 0 +++\n"
    "100 <... renameat2 resumed>)            = -1 EIO (Input/output error) (INJECTED)\n"
    "100 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED, si_pid=101} ---\n"
    "100 write(4</scratch/000/root/var/lib/zum/stagearea/.intent>, \"step copy\\n\", 10) = ?\n"
    "100 +++ killed by SIGKILL +++\n";

// The renameat2 cut in two by the script's exit is joined into one call, and signal and exit lines
// are no calls, which leaves nine for pid 100. Numbers run per syscall name, failed calls
// included: the mkdir that fails with EEXIST is mkdir#1 and the next one mkdir#2.
TEST(StraceLog, NumbersTheProgramsOwnCallsPerSyscall) {
    const trace t = parse_trace(kLog);
    ASSERT_EQ(t.calls.size(), 9u);
    EXPECT_TRUE(t.killed);
    std::vector<std::string> seen;
    for (const traced_call &c : t.calls) seen.push_back(c.name + "#" + std::to_string(c.index));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"execve#1", "openat#1", "openat#2", "write#1", "mkdir#1",
                                        "mkdirat#1", "mkdir#2", "renameat2#1", "write#2"}));
    // The script's calls are counted apart. Its second write holds an escaped quote and ") = 9"
    // inside the string, text that must not be taken for the end of the call.
    EXPECT_EQ(t.children_most.at("write"), 2);
    EXPECT_EQ(t.children_most.at("openat"), 1);

    // The arguments come from the unfinished line and the result from the resumed one. Relative
    // names are joined to the path shown for their descriptor, source first.
    const traced_call &rename = t.calls[7];
    EXPECT_TRUE(rename.failed);
    EXPECT_TRUE(rename.injected);
    EXPECT_EQ(rename.places, (std::vector<std::string>{kRoot + "/var/lib/zum/installed/.a.new",
                                                       kRoot + "/var/lib/zum/installed/a"}));
    // An error the system itself returned counts as failed but not as injected.
    EXPECT_TRUE(t.calls[4].failed);
    EXPECT_FALSE(t.calls[4].injected);
    // The program was killed inside this call, so the log has no return value for it.
    EXPECT_EQ(t.calls[8].result, "?");
}

// With no process id in front, the lines belong to the program itself and no child is recorded.
// The arguments keep the log's escapes as written.
TEST(StraceLog, ReadsALogWithoutProcessIds) {
    const trace t = parse_trace("write(1, \"3\\n\", 2) = ?\n+++ killed by SIGKILL +++\n");
    ASSERT_EQ(t.calls.size(), 1u);
    EXPECT_EQ(t.calls[0].args, "1, \"3\\n\", 2");
    EXPECT_TRUE(t.killed);
    EXPECT_TRUE(t.children_most.empty());
}

// One row of expectations. call counts from 0 over the parsed calls, so it is neither a line of
// kLog nor the per-syscall number; a call added to kLog shifts the ones after it.
struct point_case {
    const char *title;
    int call; // index into the calls of kLog
    bool change;
    bool under_root;
    bool error_point;
    const char *place;
};

// Found by GoogleTest through the type's namespace, so a failure shows the title instead of raw
// bytes.
void PrintTo(const point_case &c, std::ostream *os) {
    *os << c.title;
}

class StracePoints : public ::testing::TestWithParam<point_case> {};

TEST_P(StracePoints, ClassifiesTheCall) {
    const trace t = parse_trace(kLog);
    const point_case &c = GetParam();
    const traced_call &call = t.calls[static_cast<std::size_t>(c.call)];
    EXPECT_EQ(changes_something(call), c.change) << call.name;
    EXPECT_EQ(may_act_under(call, kRoot), c.under_root) << call.name;
    EXPECT_EQ(error_sweep_syscall(call), c.error_point) << call.name;
    EXPECT_EQ(system_place(call, kRoot), c.place) << call.name;
}

// An open for reading changes nothing, while one with O_CREAT does. Standard output is a change
// outside the root, yet still a point for errors. The bare "data" has no known directory: it may
// lie inside the root, so under_root is true, but no place can be given. The write cut off by the
// kill counts like a finished one.
const point_case kPoints[] = {
    {"LibraryOpenedToRead", 1, false, false, false, ""},
    {"LockFileCreated", 2, true, true, true, "/var/lib/zum/lock"},
    {"StandardOutputWritten", 3, true, false, true, ""},
    {"DirectoryMadeUnderADescriptor", 5, true, true, true, "/usr/share/b"},
    {"RelativePathMayBeInside", 6, true, true, true, ""},
    {"JournalWrittenWhenKilled", 8, true, true, true, "/var/lib/zum/stagearea/.intent"},
};

// The titles become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Calls, StracePoints, ::testing::ValuesIn(kPoints),
                         [](const auto &info) { return std::string(info.param.title); });

TEST(StraceLog, SignatureKeepsPlacesAndDropsDataAndNumbers) {
    const trace t = parse_trace(kLog);
    EXPECT_EQ(signature(t.calls[8], kRoot), "write(@/var/lib/zum/stagearea/.intent)");
    EXPECT_EQ(signature(t.calls[5], kRoot), "mkdirat(@/usr/share/b)");
    const trace other = parse_trace(
        "write(4</other/001/root/var/lib/zum/stagearea/.intent>, \"step done\\n\", 10) = 10\n");
    // The roots, the data written and the results (10 and "?") all differ, yet the signatures are
    // equal, since "@" stands for whichever root is passed in.
    EXPECT_EQ(signature(other.calls[0], "/other/001/root"), signature(t.calls[8], kRoot));
}

// A file made without a name (O_TMPFILE) acts in its directory, under one stable name
// whatever inode it got, so that runs compare.
TEST(StraceLog, UnnamedFileIsPlacedInItsDirectoryUnderOneName) {
    // The deleted mark may stand after the closing bracket or inside it, and the inode numbers
    // differ; both forms must give the same place.
    for (const char *shown : {"6</scratch/000/root/usr/lib/#7564540>(deleted)",
                              "6</scratch/000/root/usr/lib/#99 (deleted)>"}) {
        const trace t = parse_trace(std::string("100 ftruncate(") + shown + ", 4) = 0\n");
        ASSERT_EQ(t.calls.size(), 1u) << shown;
        EXPECT_EQ(t.calls[0].places, (std::vector<std::string>{kRoot + "/usr/lib/#unnamed"}))
            << shown;
    }
    // A deleted file with a name of its own keeps it.
    const trace named = parse_trace("100 fsync(6</scratch/000/root/etc/old (deleted)>) = 0\n");
    ASSERT_EQ(named.calls.size(), 1u);
    // Just the deleted mark is taken off; the stable name is for files shown as "#" and a number.
    EXPECT_EQ(named.calls[0].places, (std::vector<std::string>{kRoot + "/etc/old"}));
}

TEST(StraceLog, TracesExecveFirstAndEveryChangingCall) {
    EXPECT_EQ(trace_option("write"), "trace=execve,write");
    const std::string set = changing_syscalls();
    // The commas put round both the list and the name make whole names match, so "write" is not
    // found inside "pwrite64".
    for (const char *name : {"openat", "write", "renameat2", "unlinkat", "fsync", "syncfs",
                             "symlinkat", "fchmod", "utimensat", "copy_file_range"})
        EXPECT_NE(("," + set + ",").find(std::string(",") + name + ","), std::string::npos) << name;
}

} // namespace
} // namespace crash
