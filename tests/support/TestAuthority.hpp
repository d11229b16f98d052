#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace lumo::test {

// A certificate authority made for one test program, in a private folder, and a server
// certificate it signed for 127.0.0.1, made with the openssl command. Nothing of it is
// known to the system's store, so only a client told to trust this authority accepts it.
class TestAuthority {
  public:
    TestAuthority() {
        char pattern[] = "/tmp/lumo-ca-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        dir_ = pattern;
        caFile = (dir_ / "ca.pem").string();
        certificateFile = (dir_ / "server.pem").string();
        keyFile = (dir_ / "server.key").string();
        std::ofstream(dir_ / "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                              "basicConstraints=CA:FALSE\n"
                                              "extendedKeyUsage=serverAuth\n";
        const std::string d = "'" + dir_.string() + "/";
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string commands = "openssl req -x509" + key + " -keyout " + d + "ca.key' -out " +
                                     d +
                                     "ca.pem' -days 2 -subj '/CN=lumo test authority'"
                                     " -addext basicConstraints=critical,CA:TRUE"
                                     " -addext keyUsage=critical,keyCertSign,cRLSign && "
                                     "openssl req" +
                                     key + " -keyout " + d + "server.key' -out " + d +
                                     "server.csr' -subj '/CN=127.0.0.1' && "
                                     "openssl x509 -req -in " +
                                     d + "server.csr' -CA " + d + "ca.pem' -CAkey " + d +
                                     "ca.key' -CAcreateserial -days 2 -extfile " + d +
                                     "server.ext' -out " + d + "server.pem'";
        ok = std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
    }
    ~TestAuthority() {
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    bool ok = false;
    std::string caFile;           // the authority's certificate, to trust
    std::string certificateFile;  // the server's certificate for 127.0.0.1
    std::string keyFile;

  private:
    std::filesystem::path dir_;
};

}  // namespace lumo::test
