// A program's lines: escaped where they echo, written whole.
#include "programs/HostLines.h"

#include <sys/uio.h>

#include <string>

#include "HostHeldWrite.h"
#include "vexc4d_StringUtf8.h"

// Joins pieces into lines and writes them. HostWriteLine hands the text from HostLineText to
// HostWriteWhole as one part; HostWriteWhole gathers at most eight non-empty parts, uncopied, for
// a single WriteAll call.
bool HostWriteWhole(int fd, std::initializer_list<std::string_view> parts) noexcept {
  constexpr size_t kMostParts = 8;
  iovec vectors[kMostParts];
  size_t count = 0;
  for (const std::string_view part : parts)
    if (!part.empty() && count < kMostParts) vectors[count++] = iovec{const_cast<char*>(part.data()), part.size()};
  return programs::WriteAll(fd, vectors, count, programs::HeldLinesBound());
}

std::string HostCutEcho(std::string_view text) {
  constexpr size_t kMostEchoed = 200;
  size_t characters = 0;
  // Only bytes that start a UTF-8 character count, so the cut never splits one: 200 characters
  // come back whole, and a 201st is replaced by the ellipsis.
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == kMostEchoed)
      return std::string(text.substr(0, i)) + "\u2026";
  return std::string(text);
}

HostLinePiece::HostLinePiece(std::string_view echoed) : text_(EscapeControls(echoed)) {}
HostLinePiece::HostLinePiece(int64_t number) : text_(std::to_string(number)) {}

std::string HostLineText(std::initializer_list<HostLinePiece> pieces) {
  std::string line;
  for (const HostLinePiece& piece : pieces) line += piece.Text();
  return line + '\n';
}

bool HostWriteLine(int fd, std::initializer_list<HostLinePiece> pieces) {
  // The temporary string outlives the call, so the view of it stays valid.
  return HostWriteWhole(fd, {HostLineText(pieces)});
}
