/*
 * Makes short-lived certificates through the openssl command and runs a single-threaded TLS
 * responder with them. Make has to succeed before a server can load its files. Respond and Stall
 * change state under mutex_; the thread in Run reads it for a connection it accepts and either
 * keeps the socket in held_ or passes it to Answer, which reads a request, logs its first line and
 * sends the current response. The destructor joins that thread before it closes the sockets and
 * frees the context.
 */
#include "TlsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "ScratchFolder.h"

namespace {

// One openssl command; `why` names it with what it said when it fails.
bool Openssl(const std::vector<std::string>& args, std::string* why) {
  std::vector<std::string> command = {"openssl"};
  command.insert(command.end(), args.begin(), args.end());
  const ProgramRun run = RunProgram(command);
  if (run.exitStatus == 0) return true;
  if (why) {
    *why = "failed:";
    for (const std::string& word : command) *why += " " + word;
    *why += "\n" + run.err;
  }
  return false;
}

// An EC key and a certificate request, then the certificate signed by the test
// authority with the given subjectAltName.
bool MakeSigned(const std::string& dir, const std::string& name, const std::string& altName, std::string* why) {
  const std::string ext = dir + "/" + name + ".ext";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(ext) << "subjectAltName=" << altName << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  // The second command signs the request the first one wrote, so it runs only if that succeeded.
  // -nodes leaves the key without a passphrase, so the server can load it unattended.
  return Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                  "/CN=" + name, "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".csr"},
                 why) &&
         Openssl({"x509", "-req", "-days", "2", "-in", dir + "/" + name + ".csr", "-CA", dir + "/ca.pem", "-CAkey",
                  dir + "/ca.key", "-CAcreateserial", "-extfile", ext, "-out", dir + "/" + name + ".pem"},
                 why);
}

void SetTimeouts(int fd) {
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

bool TestCertificates::Make(std::string* why) {
  folder = MakeScratchFolder("vexal-updater-certs");
  if (folder.empty()) {
    if (why) *why = "no temporary folder";
    return false;
  }
  const std::string& d = folder;
  caFile = d + "/ca.pem";
  serverCert = d + "/server.pem";
  serverKey = d + "/server.key";
  wrongNameCert = d + "/wrongname.pem";
  wrongNameKey = d + "/wrongname.key";
  untrustedCert = d + "/untrusted.pem";
  untrustedKey = d + "/untrusted.key";
  // A self-signed EC certificate and its key, with the extensions given.
  auto selfSigned = [why](const std::string& subject, const std::string& key, const std::string& cert,
                          const std::vector<std::string>& extensions) {
    std::vector<std::string> args = {"req",    "-x509", "-newkey", "ec",    "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                     "-nodes", "-days", "2",       "-subj", subject,    "-keyout",
                                     key,      "-out",  cert};
    for (const std::string& extension : extensions) args.insert(args.end(), {"-addext", extension});
    return Openssl(args, why);
  };
  // The authority comes first because MakeSigned reads ca.pem and ca.key. The two bad certificates
  // are wrong in one way each: wrongname has the right signer but another host, untrusted the
  // right address but no known signer. A failure leaves the folder in place for Remove().
  return selfSigned("/CN=VEXAL-test-authority", d + "/ca.key", caFile,
                    {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"}) &&
         MakeSigned(d, "server", "IP:127.0.0.1", why) && MakeSigned(d, "wrongname", "DNS:wrong.example", why) &&
         selfSigned("/CN=127.0.0.1", untrustedKey, untrustedCert, {"subjectAltName=IP:127.0.0.1"});
}

void TestCertificates::Remove() {
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  folder.clear();
}

// extraHeaders must end each of its lines with \r\n, since the \r\n after it is the blank line
// before the body. The body "version=2.70\n" gives Content-Length: 13.
std::string HttpResponse(const std::string& status, const std::string& body, const std::string& extraHeaders) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

TlsTestServer::TlsTestServer(const std::string& certFile, const std::string& keyFile) {
  // A client that gives up mid-answer must not take the test program down with it.
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return;
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    return;
  }
  ctx_ = ctx;

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // The zeroed address asks for port 0, which lets the system pick a free one; getsockname then
  // reads back which it is.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return;
  }
  listenFd_ = fd;
  port_ = ntohs(addr.sin_port);
  // Started last, when the context and the socket that Run uses are set; every earlier return
  // leaves ok() false.
  thread_ = std::thread([this] { Run(); });
}

TlsTestServer::~TlsTestServer() {
  // Run sees the flag after its 20 ms poll, or after the answer it is giving. Once it is joined,
  // it can no longer add to held_ or poll the listening socket, so both can be closed.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (const int fd : held_) close(fd);
  if (listenFd_ >= 0) close(listenFd_);
  if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void TlsTestServer::Respond(const std::string& raw) {
  std::lock_guard<std::mutex> lock(mutex_);
  response_ = raw;
  stall_ = false;
}

void TlsTestServer::Serve(const std::string& body) { Respond(HttpResponse("200 OK", body)); }

void TlsTestServer::Stall() {
  std::lock_guard<std::mutex> lock(mutex_);
  stall_ = true;
}

bool TlsTestServer::WaitForStalledConnection(int boundMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // held_ does not shrink before the destructor, so a connection taken before the wait began is
  // not missed, and one stalled earlier satisfies later calls too.
  return stalled_.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return !held_.empty(); });
}

std::vector<std::string> TlsTestServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TlsTestServer::Run() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    bool stall = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stall = stall_;
      if (stall) held_.push_back(fd);
    }
    if (stall) stalled_.notify_all();
    // Answer locks mutex_ itself, so it is called after the block above has released it.
    if (!stall) Answer(fd);
  }
}

void TlsTestServer::Answer(int fd) {
  SetTimeouts(fd);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
    // The request ends at its blank line; clients of these tests send no body.
    std::string request;
    char chunk[1024];
    // The size check stops a request that has no blank line; with 1024-byte reads it can reach
    // 17407 bytes.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
      const int n = SSL_read(ssl, chunk, sizeof chunk);
      if (n <= 0) break;
      request.append(chunk, static_cast<size_t>(n));
    }
    std::string response;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Logged before the answer is sent, so a client that has its answer finds its request in
      // Requests(). Without a line end the whole text is logged, which may be empty; a failed
      // handshake logs nothing.
      requests_.push_back(request.substr(0, request.find("\r\n")));
      response = response_;
    }
    size_t sent = 0;
    while (sent < response.size()) {
      const int n = SSL_write(ssl, response.data() + sent, static_cast<int>(response.size() - sent));
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    SSL_shutdown(ssl);
  }
  ERR_clear_error();
  // SSL_set_fd does not hand over the descriptor, so it is closed separately. SSL_free accepts the
  // null left by a failed SSL_new.
  SSL_free(ssl);
  close(fd);
}
