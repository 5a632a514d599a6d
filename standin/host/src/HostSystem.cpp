// Browser requests of the headless host: recorded, never launched.
#include "host/HostSystem.h"

#include <utility>

namespace {

// Records requests to open web addresses and files in two function-local static lists and reports
// each accepted one to an optional echo callback. An empty address or path returns false and is
// neither recorded nor echoed. Clearing a list leaves the callback installed.
std::function<void(HostTestOpened, const std::string&)>& Echo() {
  static std::function<void(HostTestOpened, const std::string&)> echo;
  return echo;
}

std::vector<std::string>& Opened() {
  static std::vector<std::string> opened;
  return opened;
}

std::vector<std::string>& OpenedFiles() {
  static std::vector<std::string> opened;
  return opened;
}

}  // namespace

bool HostOpenWebAddress(const HostString& address) {
  if (address.Length() == 0) return false;
  Opened().push_back(address.Utf8());
  // Calling an empty std::function would throw, hence the test. The callback gets a reference into
  // the list, so it must not clear the list or open another address while still using that text.
  if (Echo()) Echo()(HostTestOpened::WebAddress, Opened().back());
  return true;
}

const std::vector<std::string>& HostTestWebAddresses() { return Opened(); }

void HostTestClearWebAddresses() { Opened().clear(); }

bool HostOpenWithSystem(const HostPath& file) {
  if (file.text.empty()) return false;
  OpenedFiles().push_back(file.text);
  if (Echo()) Echo()(HostTestOpened::File, OpenedFiles().back());
  return true;
}

const std::vector<std::string>& HostTestSystemOpenedFiles() { return OpenedFiles(); }

void HostTestClearSystemOpenedFiles() { OpenedFiles().clear(); }

void HostTestSetOpenEcho(std::function<void(HostTestOpened, const std::string&)> echo) { Echo() = std::move(echo); }
