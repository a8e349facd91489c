#pragma once

// The loopback HTTPS peer that plays the school systems (roster_peer.py on Python's http.server
// and ssl), its certificate signed by a test CA that openssl makes once per test program, and the
// transport that trusts that CA and sends the services' host names to the peer. Only the CA file
// and the connect-to entries differ from the shipped transport.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Roster/CleverClient.hpp"
#include "VevuvezKit/Roster/RosterExchange.hpp"
#include "VevuvezKit/Roster/WondeClient.hpp"
#include "VevuvezKit/tests/Support/PeerProcess.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"

namespace vevuvez::testing {

inline std::vector<std::string> rosterPeerHosts() {
    std::vector<std::string> hosts{"sis.example.org", "auth.example.org", "evil.example",
                                   std::string(CleverClient::apiHost)};
    for (auto region : allCases<WondeRegion>()) hosts.push_back(apiHost(region));
    return hosts;
}

// The test CA and the peer's certificate.
struct RosterCertificates {
    TempFolder folder;
    bool made = false;
    RosterCertificates() {
        auto run = [&](std::vector<std::string> arguments) {
            ProgramResult r = runProgram(arguments);
            EXPECT_EQ(r.status, 0) << r.err;
            return r.status == 0;
        };
        std::string names;
        for (const auto& host : rosterPeerHosts()) names += (names.empty() ? "DNS:" : ",DNS:") + host;
        writeFile(folder.path / "peer.ext", "subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\n");
        made = run({"openssl",
                    "req",
                    "-x509",
                    "-newkey",
                    "ec",
                    "-pkeyopt",
                    "ec_paramgen_curve:prime256v1",
                    "-nodes",
                    "-keyout",
                    folder.file("ca.key"),
                    "-out",
                    folder.file("ca.pem"),
                    "-days",
                    "2",
                    "-subj",
                    "/CN=Roster Test CA",
                    "-addext",
                    "basicConstraints=critical,CA:TRUE",
                    "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"}) &&
               run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    folder.file("peer.key"), "-out", folder.file("peer.csr"), "-subj", "/CN=roster peer"}) &&
               run({"openssl", "x509", "-req", "-in", folder.file("peer.csr"), "-CA", folder.file("ca.pem"), "-CAkey",
                    folder.file("ca.key"), "-set_serial", "7", "-days", "2", "-extfile", folder.file("peer.ext"),
                    "-out", folder.file("peer.pem")});
    }
    // Made once for the whole test program.
    static RosterCertificates& shared() {
        static RosterCertificates c;
        return c;
    }
};

// The peer with its routes: {method, target, [replies]}, each reply {status, body, headers, gzip,
// delay (seconds before answering)}.
class RosterPeer {
public:
    explicit RosterPeer(const std::vector<Json>& routes) {
        auto& certificates = RosterCertificates::shared();
        EXPECT_TRUE(certificates.made);
        writeFile(folder.path / "script.json", Json{{"routes", routes}}.dump());
        peer_ = std::make_unique<PeerProcess>(
            std::vector<std::string>{
                "/usr/bin/python3", std::string(VV_SOURCE_DIR) + "/VevuvezKit/tests/Roster/roster_peer.py", "--cert",
                certificates.folder.file("peer.pem"), "--key", certificates.folder.file("peer.key"), "--script",
                folder.file("script.json"), "--log", folder.file("requests.log")},
            folder.path / "peer.err");
        port = peer_->port;
        EXPECT_GT(port, 0) << readFile(folder.path / "peer.err");
    }

    roster::CurlTransport transport(bool trustTestCA = true) const {
        roster::CurlTransport curl;
        if (trustTestCA) curl.options.caFile = RosterCertificates::shared().folder.file("ca.pem");
        for (const auto& host : rosterPeerHosts())
            curl.options.connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(port));
        return curl;
    }
    // What the peer received, in order.
    std::vector<Json> received() const {
        std::vector<Json> out;
        std::ifstream in(folder.path / "requests.log");
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }

    static Json reply(int status, const std::string& body, Json headers = Json::object(), bool gzip = false) {
        return {{"status", status}, {"body", body}, {"headers", headers}, {"gzip", gzip}};
    }
    static Json route(const std::string& method, const std::string& target, const std::vector<Json>& replies) {
        return {{"method", method}, {"target", target}, {"replies", replies}};
    }

    int port = 0;

private:
    TempFolder folder;
    std::unique_ptr<PeerProcess> peer_;
};

}  // namespace vevuvez::testing
