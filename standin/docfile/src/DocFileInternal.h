// What the reading side of the format shares between its files.
#pragma once

#include <cstddef>
#include <string>

namespace docfile {

// The fault of a text with a NUL byte at this offset.
std::string NulByteError(size_t offset);

}  // namespace docfile
