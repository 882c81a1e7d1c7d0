// The real front-end against a sandboxed system: the pzum sandbox (system root, inventory
// with its ash, trusted signer, the directory backend in the root's module directory) with
// a catalogue of a few packages, some installed by the real pzum; the environment the
// window reads (ZUM_SYSROOT, GZUM_PZUM); a scratch working directory for gzum.log; and ways
// to reach the window's views, status bar and output pane, or to run the program itself.
#ifndef ZUM_TESTS_GUI_GUI_FIXTURE_H
#define ZUM_TESTS_GUI_GUI_FIXTURE_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/gui_widgets.h"
#include "gui/gzum-app-private.h"
#include "gui/gzum-app.h"
#include "gui/gzum-package-view.h"
#include "gui/gzum-pzum-run.h"
#include "gui/gzum-shell.h"
#include "pzum/pzum_fixture.h"
#include "support/guards.h"

namespace zumtest {

// The rows are sorted by name only; versions of one name come in any order.
inline std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// What the standard catalogue offers and what is installed from it.
inline const std::vector<std::string> kInstalled = {"alpha", "beta", "delta", "epsilon"};
inline const std::vector<std::string> kAvailable = {"fileutils", "gamma-lib", "libzeta",
                                                    "mylibrary", "trio"};
inline const std::vector<std::string> kOldVersions = {
    "fileutils 1.0", "gamma-lib 2.0", "libzeta 1.0", "libzeta 1.5",
    "libzeta 2.0",   "mylibrary 0.9", "trio 1.0"};

class gui_box : public pzum_box {
  public:
    gui_box() {
        const std::string work = tmp().file("work");
        fs::create_directories(work);
        cwd_.emplace(work);
        ::setenv("ZUM_SYSROOT", root().c_str(), 1);
        ::setenv("GZUM_PZUM", PZUM_EXE, 1);
        ::unsetenv("GZUM_LOGLEVEL");
        plan_source_ = g_timeout_add(20, &gui_box::answer_plan, this);
    }
    ~gui_box() {
        g_source_remove(plan_source_);
        for (gulong id : handlers_)
            if (app_) g_signal_handler_disconnect(app_->statusbar, id);
        ::unsetenv("GZUM_PZUM");
        ::unsetenv("ZUM_SYSROOT");
    }

    // The working directory of the window (where gzum.log goes).
    std::string work() const { return fs::current_path().string(); }
    // The user's configuration directory the preferences live in.
    static std::string config_dir() { return g_get_user_config_dir(); }
    static std::string preferences_file() { return config_dir() + "/gzum"; }

    // A few packages: alpha 1.0, beta (with a configuration file), delta (needs epsilon)
    // installed by pzum; then alpha 1.1 as an update and five packages to install, one of
    // them in three versions, one needing three others.
    void standard_catalogue() {
        build({.name = "alpha",
               .data = {{"/usr/bin/alpha", "#alpha 1.0\n", 0755}},
               .description = "The first letter"});
        build({.name = "beta",
               .data = {{"/usr/bin/b-tool", "#b\n", 0755}},
               .conf = {{"/etc/beta.conf", "colour=blue\n"}},
               .description = "Second letter tools"});
        build({.name = "epsilon", .data = {{"/usr/share/epsilon/readme", "e\n"}}});
        build({.name = "delta", .depends = {"epsilon"}, .data = {{"/usr/bin/delta", "#d\n"}}});
        index();
        const run_result r = run({"install", "alpha", "beta", "delta"});
        if (r.status != 0)
            throw std::runtime_error("pzum could not set up the sandbox\n" + show(r));

        build({.name = "alpha",
               .version = "1.1",
               .data = {{"/usr/bin/alpha", "#alpha 1.1\n", 0755}},
               .description = "The first letter"});
        build({.name = "gamma-lib",
               .version = "2.0",
               .data = {{"/usr/lib/gamma.txt", "g\n"}},
               .description = "Gamma library for graphs"});
        for (const char *v : {"1.0", "1.5", "2.0"})
            build({.name = "libzeta",
                   .version = v,
                   .data = {{"/usr/lib/zeta.txt", std::string("zeta ") + v + "\n"}},
                   .description = "Zeta functions"});
        build({.name = "mylibrary", .version = "0.9", .description = "Books"});
        build({.name = "fileutils", .description = "File utilities"});
        build({.name = "trio", .depends = {"alpha", "beta", "epsilon"}, .description = "Three"});
        index();
    }

    // Builds the window (the start-up sequence included) and records the status bar.
    GzumApp *start() {
        app_ = gzum_app_get();
        if (!app_) return nullptr;
        // The window holds itself; the reference handed out goes back at once.
        g_object_unref(app_);
        handlers_.push_back(
            g_signal_connect(app_->statusbar, "text-pushed",
                             G_CALLBACK(+[](GtkStatusbar *, guint, gchar *text, gpointer self) {
                                 static_cast<gui_box *>(self)->pushed_.push_back(text ? text : "");
                             }),
                             this));
        return app_;
    }
    GzumApp *app() const { return app_; }

    // Pumps until the first catalogue refresh has been handled and no command runs.
    bool wait_started() {
        return pump_until([&] { return gzum_app_is_starting_up() == 0 && app_->busy == 0; });
    }
    // start() and wait_started() together, for tests about what comes after.
    GzumApp *start_and_wait() {
        if (!start()) return nullptr;
        return wait_started() ? app_ : nullptr;
    }

    // The texts pushed onto the status bar since start().
    const std::vector<std::string> &pushed() const { return pushed_; }
    std::vector<std::string> pushed_since(std::size_t mark) const {
        return {pushed_.begin() + static_cast<std::ptrdiff_t>(std::min(mark, pushed_.size())),
                pushed_.end()};
    }
    std::string output() const { return buffer_text(app_->output_buffer); }

    // Presses the button (the signal the views act on) and pumps until the command it
    // started has ended and the window said so; the status bar texts pushed meanwhile.
    std::vector<std::string> press_and_wait(GtkWidget *button) {
        const std::size_t mark = pushed_.size();
        press(button);
        const bool started = app_->busy == 1;
        EXPECT_TRUE(started) << "no command was started";
        EXPECT_TRUE(pump_until([&] {
            const auto since = pushed_since(mark);
            return app_->busy == 0 &&
                   std::find(since.begin(), since.end(), "Views reloaded.") != since.end();
        })) << "the command did not end with \"Views reloaded.\"";
        return pushed_since(mark);
    }

    static void press(GtkWidget *button) { g_signal_emit_by_name(button, "released"); }

    // Every change shows its plan first; unless a test reads the plan itself, it is
    // applied (or, when no plan could be made, left with Back) as soon as it shows.
    void answer_plans(bool on) { answer_plans_ = on; }
    std::size_t plans_answered() const { return plans_answered_; }

  private:
    static gboolean answer_plan(gpointer self_ptr) {
        auto *self = static_cast<gui_box *>(self_ptr);
        if (!self->answer_plans_) return G_SOURCE_CONTINUE;
        GList *all = gtk_window_list_toplevels();
        for (GList *l = all; l; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            const char *t = GTK_IS_DIALOG(w) ? gtk_window_get_title(GTK_WINDOW(w)) : nullptr;
            if (!t || std::string(t) != "Planned Changes" || !gtk_widget_get_visible(w)) continue;
            GtkDialog *d = GTK_DIALOG(w);
            const bool can_apply = gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_APPLY);
            ++self->plans_answered_;
            gtk_dialog_response(d, can_apply ? GTK_RESPONSE_APPLY : GTK_RESPONSE_CANCEL);
            break;
        }
        g_list_free(all);
        return G_SOURCE_CONTINUE;
    }

    guint plan_source_ = 0;
    bool answer_plans_ = true;
    std::size_t plans_answered_ = 0;
    std::optional<cwd_guard> cwd_;
    GzumApp *app_ = nullptr;
    std::vector<gulong> handlers_;
    std::vector<std::string> pushed_;
};

// The parts of one package view, found in its widget tree.
struct view_parts {
    GtkWidget *view = nullptr;
    GtkTreeView *tree = nullptr;
    GtkWidget *search = nullptr;
    GtkWidget *apply = nullptr;
    GtkWidget *cancel = nullptr;
    GtkWidget *old_versions = nullptr;
    GtkWidget *loading = nullptr;

    explicit view_parts(GzumPackageView *v) : view(GTK_WIDGET(v)) {
        tree = GTK_TREE_VIEW(first_of_type(view, GTK_TYPE_TREE_VIEW));
        search = first_of_type(view, GTK_TYPE_SEARCH_ENTRY);
        cancel = find_labelled(view, GTK_TYPE_BUTTON, "Cancel");
        old_versions = find_labelled(view, GTK_TYPE_CHECK_BUTTON, "Show old versions");
        loading = find_labelled(view, GTK_TYPE_LABEL, "Loading...");
        for (GtkWidget *b : descendants_of_type(view, GTK_TYPE_BUTTON))
            if (gtk_style_context_has_class(gtk_widget_get_style_context(b), "suggested-action"))
                apply = b;
    }
    bool complete() const { return tree && search && apply && cancel && old_versions && loading; }

    // Rows as the list shows them (search applied), and every row of the list's store.
    std::vector<row> rows() const { return rows_of(gtk_tree_view_get_model(tree)); }
    std::vector<row> all_rows() const {
        GtkTreeModel *m = gtk_tree_view_get_model(tree);
        if (GTK_IS_TREE_MODEL_FILTER(m))
            m = gtk_tree_model_filter_get_model(GTK_TREE_MODEL_FILTER(m));
        return rows_of(m);
    }
    std::vector<std::string> ticked() const {
        std::vector<std::string> out;
        for (const row &r : all_rows())
            if (r.ticked) out.push_back(r.name + " " + r.version);
        return out;
    }
    // The label of a widget that may show text besides its own (a label inside a view).
    GtkWidget *label(const std::string &text) const {
        return find_labelled(view, GTK_TYPE_LABEL, text);
    }

    // Clicks the tick box of the shown row of name (and version, when given).
    bool toggle(const std::string &name, const std::string &version = "") const {
        GtkTreeViewColumn *col = gtk_tree_view_get_column(tree, 0);
        if (!col) return false;
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(col));
        GtkCellRenderer *toggle = nullptr;
        for (GList *l = cells; l; l = l->next)
            if (GTK_IS_CELL_RENDERER_TOGGLE(l->data)) toggle = GTK_CELL_RENDERER(l->data);
        g_list_free(cells);
        if (!toggle) return false;
        for (const row &r : rows())
            if (r.name == name && (version.empty() || r.version == version)) {
                g_signal_emit_by_name(toggle, "toggled", r.path.c_str());
                return true;
            }
        return false;
    }
    bool buttons_sensitive() const {
        return gtk_widget_get_sensitive(apply) && gtk_widget_get_sensitive(cancel);
    }
    bool buttons_insensitive() const {
        return !gtk_widget_get_sensitive(apply) && !gtk_widget_get_sensitive(cancel);
    }
};

// A run of a program as a child: its exit status (or -1 when a signal ended it), output.
struct child_result {
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

inline std::string show(const child_result &r) {
    return "exit " + std::to_string(r.status) + " signal " + std::to_string(r.signal) +
           "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Runs argv with the test's environment changed by env ("NAME=value" sets, "NAME" unsets);
// with stop_at, the child is ended by SIGTERM once its standard error holds that text.
inline child_result run_child(const std::vector<std::string> &argv_s,
                              const std::vector<std::string> &env,
                              const std::string &stop_at = "") {
    std::map<std::string, std::string> vars;
    for (char **e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string &e : env) {
        const std::size_t eq = e.find('=');
        if (eq == std::string::npos)
            vars.erase(e);
        else
            vars[e.substr(0, eq)] = e.substr(eq + 1);
    }
    std::vector<std::string> env_s;
    for (const auto &[k, v] : vars) env_s.push_back(k + "=" + v);
    std::vector<char *> argv, envp;
    for (const std::string &a : argv_s) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : env_s) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    child_result r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    bool stopped = false;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (open_fds > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << argv_s[0] << " did not finish";
            break;
        }
        if (!stop_at.empty() && !stopped && r.err.find(stop_at) != std::string::npos) {
            ::kill(pid, SIGTERM);
            stopped = true;
        }
        if (::poll(fds, 2, 200) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int st = 0;
    if (::waitpid(pid, &st, 0) == pid) {
        if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
        if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    }
    for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (r.err.find(report) != std::string::npos) ADD_FAILURE() << r.err;
    return r;
}

// A stand-in for pzum that is the real pzum run as nobody: a user without rights.
inline std::string pzum_as_nobody(const gui_box &box) {
    const std::string path = box.tmp().file("pzum-as-nobody");
    gui_box::write(path, std::string("#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 "
                                     "--clear-groups ") +
                             PZUM_EXE + " \"$@\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Whether text is among the strings of v, and how often.
inline bool seen(const std::vector<std::string> &v, const std::string &text) {
    return std::find(v.begin(), v.end(), text) != v.end();
}
inline std::size_t times_seen(const std::vector<std::string> &v, const std::string &text) {
    return static_cast<std::size_t>(std::count(v.begin(), v.end(), text));
}

// Pumps until no command runs and "Views reloaded." has been pushed times times since mark
// (one command started by hand, another that followed it by itself, ...).
inline bool wait_reloaded(gui_box &box, std::size_t mark, std::size_t times = 1) {
    return pump_until([&] {
        return box.app()->busy == 0 &&
               times_seen(box.pushed_since(mark), "Views reloaded.") >= times;
    });
}

// Standard input read from /dev/null while it lives: the commands the window starts inherit
// it, so a question of pzum gets its default answer instead of waiting on a terminal.
class stdin_from_null {
  public:
    stdin_from_null() : saved_(::dup(0)) {
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            ::dup2(null, 0);
            ::close(null);
        }
    }
    ~stdin_from_null() {
        if (saved_ < 0) return;
        ::dup2(saved_, 0);
        ::close(saved_);
    }
    stdin_from_null(const stdin_from_null &) = delete;
    stdin_from_null &operator=(const stdin_from_null &) = delete;

  private:
    int saved_;
};

// GZUM_PZUM pointed at a stand-in that runs the real pzum but holds one sub-command back
// until the test opens the gate: the test then acts while that command is known to be running.
// The gate is a pipe whose read end the window's commands inherit.
class gated_pzum {
  public:
    gated_pzum(const gui_box &box, const std::string &held_command)
        : path_(box.tmp().file("gated-pzum")), pidfile_(box.tmp().file("gated-pzum.pid")) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        read_ = fds[0];
        write_ = fds[1];
        ::fcntl(write_, F_SETFD, FD_CLOEXEC);
        gui_box::write(path_, "#!/bin/sh\nif [ \"$1\" = " + held_command +
                                  " ]; then\n    echo $$ > '" + pidfile_ + "'\n    read go <&" +
                                  std::to_string(read_) + "\nfi\nexec '" + PZUM_EXE + "' \"$@\"\n");
        ::chmod(path_.c_str(), 0755);
        ::setenv("GZUM_PZUM", path_.c_str(), 1);
    }
    ~gated_pzum() {
        open();
        ::close(read_);
        ::setenv("GZUM_PZUM", PZUM_EXE, 1);
    }
    gated_pzum(const gated_pzum &) = delete;
    gated_pzum &operator=(const gated_pzum &) = delete;

    // Lets the held command (and any later one) go on.
    void open() {
        if (write_ < 0) return;
        if (::write(write_, "go\n", 3) != 3) ADD_FAILURE() << "cannot open the gate";
        ::close(write_);
        write_ = -1;
    }
    // The process of the held command once it has come to the gate, else -1.
    pid_t held() const {
        if (!fs::exists(pidfile_)) return -1;
        const std::string text = read_file(pidfile_);
        return text.empty() || text.back() != '\n' ? -1 : static_cast<pid_t>(std::stol(text));
    }

  private:
    std::string path_, pidfile_;
    int read_ = -1, write_ = -1;
};

} // namespace zumtest

#endif
