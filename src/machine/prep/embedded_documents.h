#pragma once
// The four documents of the package, built into the programs so that the
// demo volume carries them.

#include <cstddef>
#include <span>

namespace machine::prep {

struct EmbeddedDocument {
  const char* name;  // as on the volume: READ-ME.DOC ...
  const unsigned char* bytes;
  size_t size_bytes;
};

// In the order docpager shows them.
std::span<const EmbeddedDocument> embedded_documents();

}  // namespace machine::prep
