// Building a folder's chain of coders from its coder records and bind pairs.
#include "archive/coder_chain.h"

#include <algorithm>

#include "archive/filter_adapter.h"
#include "archive/method_table.h"
#include "crypto/password_bytes.h"

namespace {

// The id as a number, most significant byte first; an empty id is Copy (0).
bool MethodIdValue(const std::vector<uint8_t>& bytes, uint64_t* id) {
  if (bytes.size() > 8) return false;
  uint64_t value = 0;
  for (uint8_t b : bytes) value = value << 8 | b;
  *id = value;
  return true;
}

// Frees a platform string on every path out.
struct CPlatformStringHolder {
  BStr text = nullptr;
  ~CPlatformStringHolder() { FreePlatformString(text); }
};

HRESULT GivePassword(IStreamCoder* coder, IPasswordSource* passwordSource) {
  IPasswordSink* raw = nullptr;
  if (coder->QueryInterface(kIID_IPasswordSink, reinterpret_cast<void**>(&raw)) != S_OK || !raw)
    return S_OK;
  CRef<IPasswordSink> sink;
  sink.Attach(raw);
  if (!passwordSource) return E_FAIL;
  CPlatformStringHolder password;
  RETURN_IF_FAILED(passwordSource->GetPassword(&password.text));
  const CByteBuffer bytes = PasswordBytes(password.text);
  return sink->SetPassword(bytes.Data(), static_cast<uint32_t>(bytes.Size()));
}

HRESULT GiveProperties(IStreamCoder* coder, const std::vector<uint8_t>& properties) {
  ICoderProperties* raw = nullptr;
  if (coder->QueryInterface(kIID_ICoderProperties, reinterpret_cast<void**>(&raw)) != S_OK || !raw)
    return S_OK;
  CRef<ICoderProperties> target;
  target.Attach(raw);
  return target->SetProperties(properties.data(), static_cast<uint32_t>(properties.size()));
}

}  // namespace

HRESULT OrderCoderChain(const ArchiveFolder& folder, std::vector<uint32_t>& order) {
  order.clear();
  const size_t n = folder.Coders.size();
  if (n == 0 || folder.PackedStreams.size() != 1 || folder.BindPairs.size() != n - 1 ||
      folder.UnpackSizes.size() != n)
    return E_NOTIMPL;
  // With one stream each way per coder, stream index i belongs to coder i.
  for (const CoderInfo& coder : folder.Coders)
    if (coder.NumInStreams != 1 || coder.NumOutStreams != 1) return E_NOTIMPL;
  for (const BindPair& pair : folder.BindPairs)
    if (pair.InIndex >= n || pair.OutIndex >= n) return E_NOTIMPL;

  // Walk back from the coder whose output no pair consumes, through the pairs that
  // feed each coder's input, to the coder fed by the packed stream.
  std::vector<bool> outBound(n), visited(n);
  for (const BindPair& pair : folder.BindPairs) outBound[pair.OutIndex] = true;
  const auto last = std::find(outBound.begin(), outBound.end(), false);
  if (last == outBound.end()) return E_NOTIMPL;
  uint32_t current = static_cast<uint32_t>(last - outBound.begin());
  for (;;) {
    if (visited[current]) return E_NOTIMPL;
    visited[current] = true;
    order.push_back(current);
    const auto feed = std::find_if(folder.BindPairs.begin(), folder.BindPairs.end(),
                                   [&](const BindPair& p) { return p.InIndex == current; });
    if (feed == folder.BindPairs.end()) break;
    current = feed->OutIndex;
  }
  if (order.size() != n || folder.PackedStreams[0] != current) return E_NOTIMPL;
  std::reverse(order.begin(), order.end());
  return S_OK;
}

HRESULT CreateCoderChain(const ArchiveFolder& folder, const std::vector<uint32_t>& order,
                         IPasswordSource* passwordSource, std::vector<ChainCoder>& chain) {
  chain.clear();
  for (uint32_t index : order) {
    const CoderInfo& info = folder.Coders[index];
    uint64_t id = 0;
    const MethodRecord* method = MethodIdValue(info.MethodId, &id) ? FindMethod(id) : nullptr;
    if (!method) return E_NOTIMPL;
    ChainCoder link;
    link.outSize = folder.UnpackSizes[index];
    IObject* created = method->CreateDecoder();
    if (method->IsFilter) {
      CRef<IBufferFilter> filter(static_cast<IBufferFilter*>(created));
      link.coder = new CFilterAdapter(filter.Get());
    } else {
      link.coder = static_cast<IStreamCoder*>(created);
    }
    RETURN_IF_FAILED(GiveProperties(link.coder.Get(), info.Properties));
    RETURN_IF_FAILED(GivePassword(link.coder.Get(), passwordSource));
    chain.push_back(std::move(link));
  }
  return S_OK;
}
