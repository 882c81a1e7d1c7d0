// Synchronous runs of pzum through the shell.
#include "gui/gzum-pzum-query.h"

#include <sys/wait.h>

#include <glib.h>

#include <cstdio>

namespace gz {

// Runs a shell command line to its end, blocking the caller, and returns its output, its error
// text and its exit status in one query_result.
query_result pzum_query(const std::string &command) {
    query_result r;
    std::printf("calling %s\n", command.c_str());
    std::fflush(stdout);
    const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    gchar *out = nullptr, *err = nullptr;
    gint status = 0;
    GError *error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                      nullptr, &out, &err, &status, &error)) {
        r.err = error ? error->message : "cannot start pzum";
        g_clear_error(&error);
        return r;
    }
    r.started = true;
    r.out = out ? out : "";
    r.err = err ? err : "";
    g_free(out);
    g_free(err);
    // A command ended by a signal keeps the -1 the result started with, so it cannot be taken for
    // a success.
    if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
    return r;
}

} // namespace gz
