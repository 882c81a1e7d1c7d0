/* The catalogue read again after a refresh: the worker thread only prepares a connection and
 * cache of its own (the engine's prepared link); the main loop puts it in place and goes on.
 * GTK and the session's globals are touched on the main thread only. */
#include "gui/gzum-catalogue-link.h"

#include "engine/session.h"
#include "gui/gzum-shell.h"

namespace {

struct relink_job {
    GThread *thread = nullptr;
    zum_session *session = nullptr;
    zum_session_link *link = nullptr;
    guint source = 0;
    gboolean connected = FALSE;
    gzum_relinked done = nullptr;
    gpointer data = nullptr;
};

// At most one read runs: the window starts a refresh only when no command is busy.
relink_job *running = nullptr;

// The views follow in an iteration of their own: putting the new cache in place frees the
// old one, which takes long enough by itself.
gboolean report(gpointer p) {
    auto *job = static_cast<relink_job *>(p);
    running = nullptr;
    job->done(job->connected, job->data);
    delete job;
    return G_SOURCE_REMOVE;
}

gboolean finish(gpointer p) {
    auto *job = static_cast<relink_job *>(p);
    // The worker may still be returning from queueing this; its writes are seen after the join.
    g_thread_join(job->thread);
    job->thread = nullptr;
    job->connected = zum_session_adopt_link(job->session, job->link) == ZUM_SESSION_OK;
    job->link = nullptr;
    job->source = g_idle_add_full(G_PRIORITY_DEFAULT, report, job, nullptr);
    return G_SOURCE_REMOVE;
}

gpointer work(gpointer p) {
    auto *job = static_cast<relink_job *>(p);
    job->link = zum_session_prepare_link(job->session);
    job->source = g_idle_add_full(G_PRIORITY_DEFAULT, finish, job, nullptr);
    return nullptr;
}

} // namespace

gboolean gzum_catalogue_relink(gzum_relinked done, gpointer data) {
    zum_session *session = shell_session();
    if (running || !session || !done) return FALSE;
    auto *job = new relink_job;
    job->session = session;
    job->done = done;
    job->data = data;
    GError *error = nullptr;
    running = job;
    job->thread = g_thread_try_new("gzum-catalogue", work, job, &error);
    if (!job->thread) {
        g_clear_error(&error);
        running = nullptr;
        delete job;
        return FALSE;
    }
    return TRUE;
}

void gzum_catalogue_relink_cancel(void) {
    relink_job *job = running;
    if (!job) return;
    if (job->thread) g_thread_join(job->thread);
    running = nullptr;
    if (job->source) g_source_remove(job->source);
    zum_session_link_free(job->link);
    delete job;
}
