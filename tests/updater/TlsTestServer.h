// A small HTTPS server on 127.0.0.1 for the update check's tests, and the certificates
// it presents, made at test time with the openssl command in a temporary folder.
//
// The server answers every connection with one canned HTTP response, or stalls: it
// takes the connection and never says a word. It runs on a thread of its own until it
// is destroyed; every socket has a time-out, so a confused client cannot keep it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TestCertificates {
  std::string folder;          // removed by Remove()
  std::string caFile;          // the test authority, to be trusted by the client
  std::string serverCert;      // signed by the authority, for IP 127.0.0.1
  std::string serverKey;
  std::string wrongNameCert;   // signed by the authority, for "wrong.example" only
  std::string wrongNameKey;
  std::string untrustedCert;   // self-signed, for IP 127.0.0.1
  std::string untrustedKey;

  // Makes all of them; false (with the reason in *why) when openssl fails.
  bool Make(std::string* why);
  void Remove();
};

// A test fixture whose suite makes the certificates once and removes them at its end;
// certError tells why they could not be made.
template <class Fixture>
class WithTestCertificates : public Fixture {
 protected:
  static inline TestCertificates certs;
  static inline std::string certError;

  static void SetUpTestSuite() {
    if (!certs.Make(&certError)) certs.Remove();
  }
  static void TearDownTestSuite() { certs.Remove(); }
};

class TlsTestServer {
 public:
  // Starts listening on 127.0.0.1 at a free port; ok() tells whether it does.
  TlsTestServer(const std::string& certFile, const std::string& keyFile);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  bool ok() const { return listenFd_ >= 0 && ctx_ != nullptr; }
  int port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // The raw response sent to every request from now on.
  void Respond(const std::string& raw);
  // A 200 response with this body.
  void Serve(const std::string& body);
  // Accept connections and never answer.
  void Stall();
  // Whether a connection has been taken and stalled (the client sits in its request),
  // within `boundMs`, a bound against a hang only.
  bool WaitForStalledConnection(int boundMs);

  // Request lines ("GET /path HTTP/1.1") of the requests read so far.
  std::vector<std::string> Requests();

 private:
  void Run();
  void Answer(int fd);

  void* ctx_ = nullptr;   // SSL_CTX
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string response_;
  bool stall_ = false;
  std::vector<std::string> requests_;
  std::vector<int> held_;   // stalled connections, closed at the end
  std::condition_variable stalled_;
  std::thread thread_;
};

// "HTTP/1.1 <status>" with the body and its length.
std::string HttpResponse(const std::string& status, const std::string& body, const std::string& extraHeaders = "");
