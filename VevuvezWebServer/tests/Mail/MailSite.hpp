#pragma once

// The page site over a library whose pupils have books overdue, with the SMTP test peer (Debian's
// aiosmtpd on loopback) as the school's mail server.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/tests/Mail/MailTestSupport.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

namespace vvtest {

struct MailSite : PageSite {
    explicit MailSite(std::vector<std::string> peerOptions = {})
        : peer(std::make_unique<vevuvez::testing::SMTPPeer>("plain", library.folder.path, "", "", peerOptions)) {
        mailTo(peer->port);
    }

    // Mail through the peer on `port`, automatic sending off.
    void mailTo(int port) {
        store().updateSettings([&](LibrarySettings& s) {
            s.smtpHost = "127.0.0.1";
            s.smtpPort = port;
            s.smtpSecurity = MailSecurity::none;
            s.fromName = "Hillside Library";
            s.fromAddress = "library@hillside.example";
            s.remindersAuto = false;
        });
    }

    int64_t pupil(const std::string& name, const std::string& email, const std::string& title = "Owl Hill") {
        return addOverduePupil(store(), "M" + std::to_string(++pupils), name, email, title);
    }

    // The envelope recipients of every delivered message, in delivery order.
    std::vector<std::string> recipients() const {
        std::vector<std::string> all;
        for (int n = 1; n <= peer->delivered(); ++n) {
            Json envelope = peer->envelope(n);
            for (const auto& to : envelope["to"]) all.push_back(to.get<std::string>());
        }
        return all;
    }

    // A librarian signed in on this site's session (staff logins on from then).
    void signInLibrarian() {
        addAdministrator(store());
        app.sessions.setStaff(token, store().addStaff("lib", "Librarian", "correct horse", StaffRole::librarian));
    }

    std::unique_ptr<vevuvez::testing::SMTPPeer> peer;
    int pupils = 0;
};

}  // namespace vvtest
