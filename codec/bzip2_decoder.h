// Decoder for bzip2 data as 7z stores it: one or more whole bzip2 streams back to
// back, each block's CRC and each stream's CRC checked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_result.h"

class BlockRunner;

class Bzip2Decoder {
 public:
  Bzip2Decoder();
  ~Bzip2Decoder();
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  // Where block bodies are decoded; null (the default) runs each on the calling
  // thread as its turn comes. Called before Init; the runner must outlive the
  // decoder, or the next SetBlockRunner call. The decoder keeps runner->Slots()
  // blocks in flight.
  void SetBlockRunner(BlockRunner* runner);

  // The method has no properties (propsSize 0, else kUnsupported). `unpackSize`
  // bounds the output and, through it, the block buffers.
  CodecResult Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize);

  // As LzmaDecoder::Decode: every byte given is taken. Finished when the input ends
  // (`inputEnd`) just after a whole stream. kCorrupt for damage of any kind:
  // a bad header or magic, a block that does not decode or fails its CRC, a stream
  // CRC mismatch, input ending inside a stream or other bytes after one, more
  // output than `unpackSize`. kUnsupported for a randomised block.
  CodecResult Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                     IDecodedSink& sink);

  bool IsFinished() const;
  uint64_t UnpackedSoFar() const;
  int32_t SinkStatus() const;

 private:
  struct State;
  State* s_;
};
