// https against a loopback TLS server of the test's own, its certificate
// authority and certificates made with the openssl program at test time:
// certificates are verified, and a failed verification is named (the host
// and the reason) instead of passing for an expired session; through the
// built program, a first exchange whose certificate is not trusted ends the
// run at once with that account.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/http/http_client.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace offerscan {
namespace {

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchDir;
    const std::string d = dir_->path().string();
    // A CA, a certificate for 127.0.0.1 and one for another host, both signed by it.
    std::ofstream(d + "/make.sh")
        << "set -e\nexec 2>openssl.log\n"
           "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
           "-subj '/CN=offerscan test CA'\n"
           "for name in here:IP:127.0.0.1 elsewhere:DNS:elsewhere.example; do\n"
           "  file=${name%%:*}; san=${name#*:}\n"
           "  openssl req -newkey rsa:2048 -nodes -keyout $file.key -out $file.csr "
           "-subj /CN=$file\n"
           "  printf 'subjectAltName=%s\\n' $san >$file.ext\n"
           "  openssl x509 -req -in $file.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
           "-extfile $file.ext -out $file.pem\n"
           "done\n";
    ASSERT_EQ(std::system(("cd '" + d + "' && bash make.sh").c_str()), 0)
        << testing::read_file(d + "/openssl.log");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Serves "{}" over TLS with the certificate `name` (here or elsewhere).
  std::string serve(const std::string& name) {
    const std::string d = dir_->path().string();
    server_ = std::make_unique<httplib::SSLServer>((d + "/" + name + ".pem").c_str(),
                                                   (d + "/" + name + ".key").c_str());
    server_->Post(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    const int port = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return "https://127.0.0.1:" + std::to_string(port);
  }

  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string ca_file() const { return (dir_->path() / "ca.pem").string(); }

  static testing::ScratchDir* dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
};

testing::ScratchDir* TlsTest::dir_ = nullptr;

TEST_F(TlsTest, CertificatesAreVerifiedAndAFailureNamesTheHostAndTheReason) {
  const struct {
    const char* name;
    const char* certificate;
    bool trust_the_ca;
    const char* reason;  // nullptr: the exchange succeeds
  } cases[] = {
      {"trusted", "here", true, nullptr},
      {"untrusted authority", "here", false, "certificate"},
      {"certificate for another host", "elsewhere", true, "127.0.0.1'"},
  };
  for (const auto& c : cases) {
    const std::string base = serve(c.certificate);
    HttpClient client;
    if (c.trust_the_ca) client.set_ca_file(ca_file());
    const HttpReply reply = client.post_json_reply(base + "/q", "{}", {});
    if (c.reason == nullptr) {
      EXPECT_EQ(reply.body, "{}") << c.name << ": " << reply.failure.detail;
    } else {
      EXPECT_FALSE(reply.body) << c.name;
      EXPECT_EQ(reply.failure.kind, FailureKind::kTlsFailed) << c.name;
      EXPECT_EQ(reply.failure.detail.rfind("127.0.0.1: ", 0), 0u) << reply.failure.detail;
      EXPECT_NE(reply.failure.detail.find(c.reason), std::string::npos) << reply.failure.detail;
    }
    TearDown();
    server_.reset();
  }
}

// The built program, given a service whose certificate no authority of the
// system vouches for: the first exchange fails its handshake, and the run
// ends at once (no expired-session pause) with the host and the reason.
TEST_F(TlsTest, UntrustedServiceEndsTheRunAtOnceNamingTheCertificate) {
  const std::string base = serve("here");
  const std::string d = dir_->path().string();
  std::filesystem::copy_file(OFFERSCAN_SOURCE_DIR "/examples/phones.xlsx", d + "/phones.xlsx",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string command = "cd '" + d +
                              "' && printf 's3ss10n\\nk\\na\\nm\\n' | OFFERSCAN_LANG=en " +
                              "OFFERSCAN_SERVICE_URL=" + base + " timeout 60 " +
                              OFFERSCAN_BINARY_DIR "/offerscan phones.xlsx >out.txt 2>err.txt";
  const auto started = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto took = std::chrono::steady_clock::now() - started;

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_LT(took, std::chrono::seconds(20)) << "it paused";
  const std::string out = testing::read_file(d + "/out.txt");
  EXPECT_NE(out.find("the service at " + base +
                     " cannot be reached: the service's certificate is not trusted, or is not "
                     "made out for that address, so nothing was sent: 127.0.0.1: "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("certificate"), std::string::npos) << out;
  EXPECT_EQ(out.find("登录状态过期"), std::string::npos) << out;
}

}  // namespace
}  // namespace offerscan
