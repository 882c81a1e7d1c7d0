// trust: a signer's certificate added to the inventory's store of trusted certificates, so
// that packages it signed verify; --list shows the store, --remove takes one out again.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/crypto_handles.h"
#include "foundation/handles.h"
#include "tools/pzum/cert_details.h"
#include "tools/pzum/pzum.h"
#include "tools/zuk-build/zb_keys.h"

namespace pz {

namespace {

// cmd_trust prints this before it asks for confirmation, so the user can compare the fingerprint
// with one obtained elsewhere.
void show_certificate(const X509 *cert) {
    output_line("subject:     %s", zb::subject_line(cert).c_str());
    output_line("fingerprint: %s (SHA-256)", fingerprint(cert).c_str());
    output_line("valid:       %s", validity_text(cert).c_str());
}

// The certificate files of the store, by name.
std::vector<std::string> store_files(const std::string &store) {
    std::vector<std::string> names;
    // A store that cannot be opened gives an empty list and no message, so listing prints nothing
    // and a removal finds no match.
    if (zu::unique_dir d{::opendir(store.c_str())}) {
        while (const struct dirent *e = ::readdir(d.get())) {
            const std::string name = e->d_name;
            // The length test asks for at least one character before ".crt"; names that start with
            // a dot are left out.
            if (name.size() > 4 && name[0] != '.' && name.ends_with(".crt")) names.push_back(name);
        }
    }
    // readdir returns names in no fixed order, so sorting keeps the listing steady and decides
    // which file a removal meets first.
    std::sort(names.begin(), names.end());
    return names;
}

// The engine looks numbered names up until the first missing number: after HASH.K.crt goes,
// the highest of HASH.K+1.crt ... moves into its place so the ones after stay reachable.
void close_gap(const std::string &store, const std::string &removed) {
    // For "ab12.1.crt" the dots are at 4 and 6, which gives the hash "ab12" and the number 1. For
    // "ab12.crt" the second search finds nothing, and an unnumbered name leaves no hole to fill.
    const std::size_t dot = removed.find('.');
    const std::size_t second = removed.find('.', dot + 1);
    if (dot == std::string::npos || second == std::string::npos) return; // HASH.crt
    const std::string hash = removed.substr(0, dot);
    const int gap = std::atoi(removed.substr(dot + 1, second - dot - 1).c_str());
    // Counts up from the removed number to the end of the unbroken run. With 0 to 3 present and 1
    // removed, last becomes 3, and 3 is renamed to 1, leaving 0, 1 and 2.
    int last = gap;
    while (::access((store + "/" + hash + "." + std::to_string(last + 1) + ".crt").c_str(), F_OK) ==
           0)
        ++last;
    // The removed file was the last of its run, so nothing has to move.
    if (last == gap) return;
    const std::string from = store + "/" + hash + "." + std::to_string(last) + ".crt";
    // A failed rename is reported but does not turn the removal into a failure, because the
    // certificate itself is already gone.
    if (::rename(from.c_str(), (store + "/" + removed).c_str()) != 0)
        complain("cannot move %s into the place of %s: %s", from.c_str(), removed.c_str(),
                 std::strerror(errno));
}

// A file that does not load as a certificate is reported and the listing goes on; the result is
// kOk all the same.
int list_trusted(const std::string &store) {
    for (const std::string &name : store_files(store)) {
        const std::string path = store + "/" + name;
        try {
            zb::x509_ptr cert = zb::load_certificate(path);
            output_line("%s  %s  valid %s", fingerprint(cert.get()).c_str(),
                        zb::subject_line(cert.get()).c_str(), validity_text(cert.get()).c_str());
        } catch (const std::exception &e) {
            complain("%s", e.what());
        }
    }
    return kOk;
}

// Finds the certificate by the fingerprint of its contents, never by file name. Files are tried in
// name order and the first match ends the search, so one call removes at most one file.
int remove_trusted(session &s, const std::string &store, const std::string &given) {
    for (const std::string &name : store_files(store)) {
        const std::string path = store + "/" + name;
        zb::x509_ptr cert;
        try {
            cert = zb::load_certificate(path);
        } catch (const std::exception &) {
            // An unreadable file cannot be the one asked for, so it is skipped silently and does
            // not block the removal of another.
            continue;
        }
        if (!same_fingerprint(given, fingerprint(cert.get()))) continue;
        const std::string subject = zb::subject_line(cert.get());
        if (s.opts().dry_run) {
            status("dry run: would no longer trust %s (%s)", subject.c_str(), path.c_str());
            return kOk;
        }
        if (::unlink(path.c_str()) != 0) {
            complain("cannot remove %s: %s", path.c_str(), std::strerror(errno));
            return kFailed;
        }
        // Done only once the unlink has succeeded; before that there is no hole in the numbering.
        close_gap(store, name);
        status("no longer trusting %s (%s)", subject.c_str(), path.c_str());
        return kOk;
    }
    complain("no trusted certificate has the fingerprint %s (pzum trust --list shows them)",
             given.c_str());
    return kFailed;
}

} // namespace

// Three modes share the start of the session and the lookup of the store: listing, removing by
// fingerprint, and adding a certificate from a file. The conflicts between options and operands
// are settled first, before the session is started.
int cmd_trust(session &s, const command_line &cl) {
    cl.only_options({"--list", "--remove"});
    text_only(s.opts(), "trust");
    const bool listing = cl.has("--list");
    const bool removing = cl.has("--remove");
    if (listing && removing) throw usage_error{"trust: give --list or --remove, not both"};
    if (listing && !cl.operands.empty()) throw usage_error{"trust --list takes no arguments"};
    if (removing && cl.operands.size() != 1)
        throw usage_error{"trust --remove: give one FINGERPRINT"};
    if (!listing && !removing && cl.operands.size() != 1)
        throw usage_error{"trust: give one CERT.pem"};
    int rc = s.start(false);
    // The lock is for runs that may change the store; a listing and a dry run do without it.
    if (rc == kOk && !s.opts().dry_run && !listing) rc = s.lock();
    if (rc != kOk) return rc;
    const char *store = ekva_getval(s.handle()->dirs, "certstore");
    if (!store) {
        complain("the inventory has no certificate store");
        return kFailed;
    }
    if (listing) return list_trusted(store);
    if (removing) return remove_trusted(s, store, cl.operands[0]);
    // Loading, working out the slot and installing all report failure by exception, so one handler
    // turns each of them into a message and kFailed.
    try {
        zb::x509_ptr cert = zb::load_certificate(cl.operands[0]);
        show_certificate(cert.get());
        if (s.opts().dry_run) {
            // store_slot supplies the name shown for the certificate, so the dry run can tell
            // where it would go without installing it.
            status("dry run: would trust %s as %s", zb::subject_line(cert.get()).c_str(),
                   zb::store_slot(cert.get(), store).c_str());
            return kOk;
        }
        // A declined confirmation returns kFailed, so a script can tell it from a certificate that
        // was added.
        if (!confirm_change(s.opts())) {
            status("nothing changed");
            return kFailed;
        }
        const std::string installed = zb::trust(cl.operands[0], store);
        status("trusting %s", installed.c_str());
    } catch (const std::exception &e) {
        complain("%s", e.what());
        return kFailed;
    }
    return kOk;
}

} // namespace pz
