// The host's progress display: one line in place on a terminal, a few lines in a log.
#include "host/HostProgress.h"

#include <cassert>
#include <cstdio>
#include <utility>

namespace {

constexpr std::string_view kReturn = "\r";
constexpr std::string_view kEraseToEnd = "\x1b[K";
constexpr int32_t kNarrowestLine = 20;   // below this a cut line shows nothing useful

// The first `columns` characters of UTF-8 text (a character is a lead byte and the
// continuation bytes after it), so a cut never splits one.
std::string_view FirstColumns(std::string_view text, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    if (seen == columns) return text.substr(0, i);
    ++seen;
  }
  return text;
}

// Control characters would move the cursor or end the line; a stage text shows none.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace

std::string HostProgressElapsedText(int64_t milliseconds) {
  const int64_t seconds = milliseconds > 0 ? milliseconds / 1000 : 0;
  char text[32];
  if (seconds < 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

HostProgressDisplay::HostProgressDisplay(bool terminal, int32_t width, Writer write, Clock clock)
    : terminal_(terminal),
      width_(width < kNarrowestLine ? kNarrowestLine : width),
      write_(std::move(write)),
      clock_(std::move(clock)) {
  assert(write_ && clock_);
}

std::string HostProgressDisplay::Compose(std::string_view text, int32_t percent, bool withTime) const {
  std::string line;
  if (percent >= 0) {
    char bar[16];
    std::snprintf(bar, sizeof bar, "[%3d%%]", percent);
    line = bar;
  }
  if (!text.empty()) {
    if (!line.empty()) line += ' ';
    line += Printable(text);
  }
  if (withTime) {
    if (!line.empty()) line += "  ";
    line += HostProgressElapsedText(clock_() - startMs_);
  }
  return line;
}

void HostProgressDisplay::Show(std::string_view text, int32_t percent) {
  if (!started_) {
    started_ = true;
    startMs_ = clock_();
  }
  if (percent > 100) percent = 100;
  if (!text.empty())
    stage_ = text;
  else if (percent >= 0)
    text = stage_;   // the stage's last updates come after its text was cleared
  const bool empty = text.empty() && percent < 0;

  if (!terminal_) {
    // Between stages (no text) nothing is written, but a stage that comes back after
    // one gets its line again.
    const int32_t tens = percent >= 0 ? percent / 10 : -1;
    const bool changed = !logged_ || text != loggedText_ || tens != loggedTens_;
    if (!changed) return;
    logged_ = true;
    loggedText_ = text;
    loggedTens_ = tens;
    if (text.empty()) return;
    write_(Compose(text, percent, false) + "\n");
    return;
  }

  if (empty) {
    Clear();
    return;
  }
  std::string line = Compose(text, percent, true);
  line = std::string(FirstColumns(line, static_cast<size_t>(width_ - 1)));
  if (visible_ && line == drawn_) return;
  std::string out;
  out.reserve(line.size() + kReturn.size() + kEraseToEnd.size());
  out.append(kReturn).append(line).append(kEraseToEnd);
  write_(out);
  visible_ = true;
  drawn_ = std::move(line);
}

void HostProgressDisplay::Clear() {
  if (!visible_) return;
  std::string out;
  out.append(kReturn).append(kEraseToEnd);
  write_(out);
  visible_ = false;
  drawn_.clear();
}

void HostProgressDisplay::Suspend() {
  if (terminal_) Clear();
}

void HostProgressDisplay::Finish() {
  if (terminal_) Clear();
  stage_.clear();
  logged_ = false;
  loggedText_.clear();
  loggedTens_ = -1;
}
