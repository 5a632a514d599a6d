// Message boxes: each one is recorded, and answered from the queued answers or,
// with none left, confirmed.
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "HostInternal.h"
#include "host/HostCore.h"
#include "host/HostTest.h"

namespace {

// Sends every kind of box through Show, which settles the answer, records the message with it and
// then calls the echo, if one is set.
struct MessageState {
  std::vector<HostTestMessage> shown;
  std::deque<int32_t> answers;
  std::function<void(const HostTestMessage&)> echo;
};

MessageState& State() {
  static MessageState state;
  return state;
}

int32_t Show(const HostString& text, int32_t style) {
  MessageState& s = State();
  int32_t answer = style == HOST_MSG_YESNO_QUESTION ? HOST_ANSWER_YES : HOST_ANSWER_OK;
  // A queued answer is used up by whichever box comes next, whatever its style, even a warning,
  // error or info box whose caller gets no answer back.
  if (!s.answers.empty()) {
    answer = s.answers.front();
    s.answers.pop_front();
  }
  s.shown.push_back(HostTestMessage{text.Utf8(), style, answer});
  if (s.echo) s.echo(s.shown.back());
  return answer;
}

}  // namespace

// Drops the echo and the queued answers too, whereas HostTestClearMessages empties only the
// record.
void HostMessagesReset() { State() = MessageState(); }
void HostTestSetMessageEcho(std::function<void(const HostTestMessage&)> echo) { State().echo = std::move(echo); }

int32_t HostMessageDialog(const HostString& text, int32_t style) { return Show(text, style); }
void HostWarningDialog(const HostString& text, int32_t style) { Show(text, style); }
void HostErrorDialog(const HostString& text) { Show(text, HOST_MSG_ERROR); }
void HostInfoDialog(const HostString& text) { Show(text, HOST_MSG_INFO); }

void HostTestQueueAnswer(int32_t answer) { State().answers.push_back(answer); }
// This is a copy, so looking at the answers left does not use them up.
std::vector<int32_t> HostTestAnswersLeft() { return {State().answers.begin(), State().answers.end()}; }
const std::vector<HostTestMessage>& HostTestMessages() { return State().shown; }
void HostTestClearMessages() { State().shown.clear(); }
