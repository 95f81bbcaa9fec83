// The table of methods the folder decoder can build: one row per method.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/folder_coder.h"

struct MethodRow {
  uint64_t id;  // the method id bytes as a number, most significant first
  const char* name;
  uint32_t numInStreams;
  // Checks the properties and makes the coder. S_FALSE for properties of a length
  // or form the method does not define (the AES method keeps its own codes: see
  // CAesDecoder::SetProperties); E_OUTOFMEMORY; a password status.
  HRESULT (*create)(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder);
};

// The row of a stored method id, or null when the method is unknown (or the id is
// longer than 8 bytes). An empty id is Copy's.
const MethodRow* FindMethod(const uint8_t* id, size_t idSize);
