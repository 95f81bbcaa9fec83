// The table of methods the folder decoder can build, entered at module load.
#pragma once
#include <cstdint>

#include "base/unknown.h"

struct MethodRecord {
  // Returns a new object (count 0) whose primary facet is an IBufferFilter when
  // IsFilter is set and an IStreamCoder otherwise. Raises CNewException.
  IObject* (*CreateDecoder)();
  IObject* (*CreateEncoder)();  // always null: the system only decodes
  uint64_t Id;
  const char* Name;
  uint32_t NumStreams;
  bool IsFilter;
};

// The record for a method id, or null when the method is unknown.
const MethodRecord* FindMethod(uint64_t id);
