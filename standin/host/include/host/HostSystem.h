// Services of the operating system that the host passes on to plug-ins: opening an
// address in the user's web browser.
//
// The headless host launches nothing. It records every address it is asked to open,
// so that tests (and the host program's user) can see what a real host would have
// shown.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/HostString.h"

// Asks the system to open the address in the user's web browser. False for a missing
// or empty address. The host does not judge the address; callers decide which
// addresses they are willing to open.
bool HostOpenWebAddress(const HostString& address);
// Asks the system to open the file with the program associated with its kind (the
// manual's page). False for an empty path; the host does not look at the file.
bool HostOpenWithSystem(const HostPath& file);

// --- test controls (not part of the host's SDK) -------------------------------------
// Every address opened since the last clear, as UTF-8, in order.
const std::vector<std::string>& HostTestWebAddresses();
void HostTestClearWebAddresses();
// Every file opened with the system since the last clear, as UTF-8 paths, in order.
const std::vector<std::string>& HostTestSystemOpenedFiles();
void HostTestClearSystemOpenedFiles();
// Called with each address or file as it is opened, as a message box's echo is: what the
// user would see at that moment. Empty: none.
enum class HostTestOpened { WebAddress, File };
void HostTestSetOpenEcho(std::function<void(HostTestOpened, const std::string&)> echo);
