// The window's tests need an X server: without DISPLAY one of their own (Xvfb) is started
// for the run and ended afterwards. The user's settings are a scratch directory, so no
// test reads or writes the real ~/.config.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

namespace fs = std::filesystem;

[[maybe_unused]] std::string suppressions_path() {
    return (fs::path(__FILE__).parent_path() / "lsan.supp").string();
}

pid_t g_xvfb = -1;

bool listing(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}

// Starts Xvfb on a free display, which it writes to the pipe once it accepts clients.
bool start_xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(fds[0]);
        // The server goes with the tests, however they end.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    g_xvfb = pid;
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    while (number.empty() || number.back() != '\n') {
        const int ready = ::poll(&p, 1, 60000);
        if (ready < 0 && errno == EINTR) continue;
        char c;
        if (ready <= 0 || ::read(fds[0], &c, 1) != 1) break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty() || number.back() != '\n') return false;
    number.pop_back();
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void stop_xvfb() {
    if (g_xvfb <= 0) return;
    ::kill(g_xvfb, SIGTERM);
    int st = 0;
    ::waitpid(g_xvfb, &st, 0);
    g_xvfb = -1;
}

// A scratch configuration directory for this process, or the one a parent test handed on
// (a second start of the program must find what the first one stored).
std::string g_config_dir;
bool g_own_config = false;

void use_scratch_config() {
    if (std::getenv("GZUM_TEST_KEEP_CONFIG")) {
        if (const char *c = std::getenv("XDG_CONFIG_HOME")) g_config_dir = c;
        return;
    }
    std::string tmpl = (fs::temp_directory_path() / "gzum-gui-config.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return;
    g_config_dir = tmpl;
    g_own_config = true;
    ::setenv("XDG_CONFIG_HOME", g_config_dir.c_str(), 1);
}

// Under the sanitizers the run starts over once with the options it needs in the
// environment, where the runtime reads them at start and every child inherits them:
// LeakSanitizer's suppressions (lsan.supp: what the toolkit keeps until exit by design),
// and the full unwinder, because the toolkit's libraries have no frame pointers and the
// fast one stops at their first frame (a stack that ends there could only be suppressed by
// naming a whole library, which would hide our own leaks in its callbacks too).
void with_sanitizer_options(char **argv) {
#if defined(__SANITIZE_ADDRESS__)
    if (std::getenv("GZUM_TEST_SANITIZER_OPTIONS")) return;
    // Adds opt (name=value) unless the variable already names that option.
    auto append = [](const char *var, const std::string &opt) {
        std::string v;
        if (const char *o = std::getenv(var)) v = o;
        const std::string key = opt.substr(0, opt.find('=') + 1);
        for (std::size_t at = 0; at <= v.size();) {
            const std::size_t end = std::min(v.find_first_of(": ", at), v.size());
            if (v.compare(at, key.size(), key) == 0) return;
            at = end + 1;
        }
        ::setenv(var, (v.empty() ? opt : v + ":" + opt).c_str(), 1);
    };
    append("LSAN_OPTIONS", "suppressions=" + suppressions_path());
    append("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
    append("ASAN_OPTIONS", "malloc_context_size=8");
    ::setenv("GZUM_TEST_SANITIZER_OPTIONS", "1", 1);
    ::execv("/proc/self/exe", argv);
    std::perror("cannot start the tests again with the sanitizer options");
#else
    (void)argv;
#endif
}

} // namespace

int main(int argc, char **argv) {
    if (!listing(argc, argv)) with_sanitizer_options(argv);
    testing::InitGoogleTest(&argc, argv);
    if (listing(argc, argv)) return RUN_ALL_TESTS();
    use_scratch_config();
    // No accessibility bus, no session bus, no dconf: nothing outside the test is reached.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    if (!std::getenv("DISPLAY") && !start_xvfb()) {
        std::cerr << "cannot start Xvfb (is the xvfb package installed?)\n";
        stop_xvfb();
        return 1;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::cerr << "cannot open the display " << std::getenv("DISPLAY") << "\n";
        stop_xvfb();
        return 1;
    }
    const int rc = RUN_ALL_TESTS();
    stop_xvfb();
    if (g_own_config) {
        std::error_code ec;
        fs::remove_all(g_config_dir, ec);
    }
    return rc;
}
