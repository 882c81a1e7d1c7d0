// Making a transaction's changes durable at its commit points, at one cost per
// transaction: the file systems that hold the system root, the inventory and the stage area
// are flushed once each (syncfs), not file by file. The configuration key unsafe_io = yes
// turns every flush off, for roots that are thrown away (containers, image builds).
#ifndef ZUM_ENGINE_TXN_DURABLE_H
#define ZUM_ENGINE_TXN_DURABLE_H

#include <string>
#include <vector>

#include "engine/zum.h"

namespace zu::durable {

// Whether flushes are wanted for this handle.
bool wanted(zum_handle *h);
// fsync of fd; true at once when flushes are off. false with errno.
bool sync_fd(zum_handle *h, int fd);
// fsync of the directory at a real path, which makes the names in it durable.
bool sync_dir(zum_handle *h, const std::string &dir);
// syncfs of every file system the transaction writes to, those of the directories more
// (descriptors) too. false with errno.
bool commit_point(zum_handle *h, const std::vector<int> &more = {});

} // namespace zu::durable

#endif
