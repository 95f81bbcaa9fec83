// The coder graph of a folder as the four methods can form it: a chain of
// one-in, one-out coders fed by one packed stream, ordered by the bind pairs.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/archive_database.h"
#include "base/interfaces.h"

struct ChainCoder {
  CRef<IStreamCoder> coder;
  uint64_t outSize = 0;  // the coder's declared unpacked size
};

// The folder's coder indices in decoding order: [0] reads the packed stream, the
// last yields the folder's result. E_NOTIMPL for any other graph.
HRESULT OrderCoderChain(const ArchiveFolder& folder, std::vector<uint32_t>& order);

// Creates the coders of `order` from the method table, gives each its stored
// properties and, when it takes one, the password. E_NOTIMPL for an unknown
// method; E_FAIL for a coder that needs a password with no source; otherwise the
// first failing status of SetProperties, GetPassword or SetPassword.
HRESULT CreateCoderChain(const ArchiveFolder& folder, const std::vector<uint32_t>& order,
                         IPasswordSource* passwordSource, std::vector<ChainCoder>& chain);
