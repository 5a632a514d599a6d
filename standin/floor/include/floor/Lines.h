// How a program's lines reach standard output and standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vxfloor {

// Writes the parts to the stream as one piece: in one write where the system takes it
// so, the rest retried at once; a stream whose open description does not wait (another
// program sharing it set O_NONBLOCK) is waited on for room. The stop signals come as they
// come, so a line the stream has no room for may be cut by a stop. Where the caller holds
// them (StopSignalsHeld: the line that says where a saved file went), the line waits
// for the stream with them held no longer than the stop's own line waits (250 ms), one
// bound for the held lines; the rest then goes with the signals let through. False when
// the stream is closed or fails (the run goes on; a closed stream takes nothing more).
bool WriteWhole(int fd, std::initializer_list<std::string_view> parts) noexcept;

// A piece of a program's own line. A literal is the program's own words and goes as it
// is; any other text (a path, an argument, a reason from elsewhere) is echoed, escaped as
// the console escapes names (EscapeControls), so that no line can carry a control
// character from outside.
class LinePiece {
 public:
  template <size_t N>
  LinePiece(const char (&literal)[N]) : text_(literal, N - 1) {}                 // NOLINT: implicit on purpose
  LinePiece(std::string_view echoed);                                            // NOLINT
  LinePiece(const std::string& echoed) : LinePiece(std::string_view(echoed)) {}  // NOLINT
  LinePiece(int64_t number);                                                     // NOLINT
  LinePiece(int32_t number) : LinePiece(int64_t{number}) {}                      // NOLINT
  std::string_view Text() const { return text_; }

 private:
  std::string text_;
};

// A text from outside (an argument, a script's text) as a refusal echoes it: its first 200
// characters, cut on a character's border, and "…" after them where it is longer, so
// that no word of a call makes a line of a refusal unreadable.
std::string CutEcho(std::string_view text);

// One line of a program: the pieces and a line break, written whole (WriteWhole).
bool WriteLine(int fd, std::initializer_list<LinePiece> pieces);
// The same line as text, for a program that prints to a stream it is handed.
std::string LineText(std::initializer_list<LinePiece> pieces);

}  // namespace vxfloor
