// A program's lines: escaped where they echo, written whole.
#include "floor/Lines.h"

#include <sys/uio.h>

#include <string>

#include "HeldWrite.h"
#include "vexc4d_StringUtf8.h"

namespace vxfloor {

// The vectors only point into the callers' text, which must outlive the call; at most eight
// non-empty parts are taken, and empty ones use up no place.
bool WriteWhole(int fd, std::initializer_list<std::string_view> parts) noexcept {
  constexpr size_t kMostParts = 8;
  iovec vectors[kMostParts];
  size_t count = 0;
  for (const std::string_view part : parts)
    if (!part.empty() && count < kMostParts) vectors[count++] = iovec{const_cast<char*>(part.data()), part.size()};
  return WriteAll(fd, vectors, count, HeldLinesBound());
}

std::string CutEcho(std::string_view text) {
  constexpr size_t kMostEchoed = 200;
  size_t characters = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the cut falls on
  // a character's border: 200 two-byte characters (400 bytes) come back whole, a 201st gives way
  // to the ellipsis.
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == kMostEchoed)
      return std::string(text.substr(0, i)) + "\u2026";
  return std::string(text);
}

LinePiece::LinePiece(std::string_view echoed) : text_(EscapeControls(echoed)) {}
LinePiece::LinePiece(int64_t number) : text_(std::to_string(number)) {}

std::string LineText(std::initializer_list<LinePiece> pieces) {
  std::string line;
  for (const LinePiece& piece : pieces) line += piece.Text();
  return line + '\n';
}

// The joined line is a temporary that lives until the full expression ends, so the view of it
// holds throughout the write.
bool WriteLine(int fd, std::initializer_list<LinePiece> pieces) { return WriteWhole(fd, {LineText(pieces)}); }

}  // namespace vxfloor
