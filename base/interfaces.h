// The interfaces exchanged with the folder decoder, and the facets a method may
// offer. Identifiers other than IUnknown's are this library's own.
#pragma once
#include <cstdint>

#include "base/platform.h"
#include "base/unknown.h"

constexpr InterfaceId kIID_IInputStream = {0x23170F69, 0x40C1, 0x4E1B, {0x9A, 0x31, 0x5C, 0x0D, 0x11, 0x42, 0x03, 0x01}};
constexpr InterfaceId kIID_IStreamLength = {0x23170F69, 0x40C1, 0x4E1B, {0x9A, 0x31, 0x5C, 0x0D, 0x11, 0x42, 0x03, 0x02}};
constexpr InterfaceId kIID_IOutputStream = {0x23170F69, 0x40C1, 0x4E1B, {0x9A, 0x31, 0x5C, 0x0D, 0x11, 0x42, 0x03, 0x03}};
constexpr InterfaceId kIID_ISeekableOutputStream = {0x23170F69, 0x40C1, 0x4E1B, {0x9A, 0x31, 0x5C, 0x0D, 0x11, 0x42, 0x03, 0x04}};
constexpr InterfaceId kIID_IProgressSink = {0x23170F69, 0x40C1, 0x4E1B, {0x9A, 0x31, 0x5C, 0x0D, 0x11, 0x42, 0x03, 0x05}};
constexpr InterfaceId kIID_IPasswordSource = {0x23170F69, 0x40C1, 0x4E1B, {0x9A, 0x31, 0x5C, 0x0D, 0x11, 0x42, 0x03, 0x06}};
constexpr InterfaceId kIID_IBufferFilter = {0x23170F69, 0x40C1, 0x4E1B, {0x9A, 0x31, 0x5C, 0x0D, 0x11, 0x42, 0x03, 0x07}};
constexpr InterfaceId kIID_IPasswordSink = {0x23170F69, 0x40C1, 0x4E1B, {0x9A, 0x31, 0x5C, 0x0D, 0x11, 0x42, 0x03, 0x08}};
constexpr InterfaceId kIID_ICoderProperties = {0x23170F69, 0x40C1, 0x4E1B, {0x9A, 0x31, 0x5C, 0x0D, 0x11, 0x42, 0x03, 0x09}};
constexpr InterfaceId kIID_ICipherSetup = {0x23170F69, 0x40C1, 0x4E1B, {0x9A, 0x31, 0x5C, 0x0D, 0x11, 0x42, 0x03, 0x0A}};

// Seek origins.
enum : uint32_t { kSeekSet = 0, kSeekCurrent = 1, kSeekEnd = 2 };

class IInputStream : public IObject {
 public:
  // Reads up to `size` bytes; 0 bytes with S_OK means the end of the stream.
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) = 0;
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;

 protected:
  ~IInputStream() = default;
};

class IStreamLength : public IObject {
 public:
  virtual HRESULT GetSize(uint64_t* size) = 0;

 protected:
  ~IStreamLength() = default;
};

class IOutputStream : public IObject {
 public:
  // May accept fewer than `size` bytes; the caller writes the rest again.
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) = 0;

 protected:
  ~IOutputStream() = default;
};

class ISeekableOutputStream : public IOutputStream {
 public:
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(uint64_t newSize) = 0;

 protected:
  ~ISeekableOutputStream() = default;
};

class IProgressSink : public IObject {
 public:
  // Either count may be null. `unpacked` is the folder's running unpacked total.
  virtual HRESULT ReportProgress(const uint64_t* packed, const uint64_t* unpacked) = 0;

 protected:
  ~IProgressSink() = default;
};

class IPasswordSource : public IObject {
 public:
  // On S_OK with a non-null `password`, stores a new string the caller frees with
  // FreePlatformString.
  virtual HRESULT GetPassword(BStr* password) = 0;

 protected:
  ~IPasswordSource() = default;
};

// A method that transforms a buffer in place (the AES method).
class IBufferFilter : public IObject {
 public:
  virtual HRESULT Init() = 0;
  // Processes a prefix of [data, data + size) in place and returns its length. A
  // result above `size` asks for that many bytes (the tail padded with zeros).
  virtual uint32_t Filter(uint8_t* data, uint32_t size) = 0;

 protected:
  ~IBufferFilter() = default;
};

class IPasswordSink : public IObject {
 public:
  virtual HRESULT SetPassword(const uint8_t* data, uint32_t size) = 0;

 protected:
  ~IPasswordSink() = default;
};

class ICoderProperties : public IObject {
 public:
  virtual HRESULT SetProperties(const uint8_t* data, uint32_t size) = 0;

 protected:
  ~ICoderProperties() = default;
};

class ICipherSetup : public IObject {
 public:
  virtual HRESULT SetKey(const uint8_t* data, uint32_t size) = 0;
  virtual HRESULT SetInitVector(const uint8_t* data, uint32_t size) = 0;

 protected:
  ~ICipherSetup() = default;
};
