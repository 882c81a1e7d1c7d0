// trust: a signer's certificate added to the inventory's store of trusted certificates, so
// that packages it signed verify.
#include <cstdio>
#include <string>

#include "foundation/crypto_handles.h"
#include "tools/pzum/pzum.h"
#include "tools/zuk-build/zb_keys.h"

namespace pz {

int cmd_trust(session &s, const command_line &cl) {
    cl.only_options({});
    text_only(s.opts(), "trust");
    if (cl.operands.size() != 1) throw usage_error{"trust: give one CERT.pem"};
    int rc = s.start(false);
    if (rc == kOk && !s.opts().dry_run) rc = s.lock();
    if (rc != kOk) return rc;
    const char *store = ekva_getval(s.handle()->dirs, "certstore");
    if (!store) {
        complain("the inventory has no certificate store");
        return kFailed;
    }
    try {
        if (s.opts().dry_run) {
            zb::x509_ptr cert = zb::load_certificate(cl.operands[0]);
            status("dry run: would trust %s as %s", zb::subject_line(cert.get()).c_str(),
                   zb::store_slot(cert.get(), store).c_str());
            return kOk;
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
