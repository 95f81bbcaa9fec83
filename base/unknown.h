// The reference-counted interface base, interface identifiers and a counted
// reference holder shared by every object handed across the folder decoder.
#pragma once
#include <cstdint>
#include <cstring>

#include "base/status.h"

// A 128-bit interface identifier in the usual GUID field layout.
struct InterfaceId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

inline bool operator==(const InterfaceId& a, const InterfaceId& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool operator!=(const InterfaceId& a, const InterfaceId& b) { return !(a == b); }

// 00000000-0000-0000-C000-000000000046
constexpr InterfaceId kIID_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Root of every counted interface. Counts are plain integers: an object is used by
// one thread at a time. A new object starts at 0; its creator takes the first
// reference and the last Release deletes it.
class IObject {
 public:
  virtual HRESULT QueryInterface(const InterfaceId& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IObject() = default;
};

// Implements AddRef/Release for an object whose facets all share one count: the
// primary interface and any further facets listed after it. Derived classes declare
// their own QueryInterface.
template <class Primary, class... Facets>
class CRefCounted : public Primary, public Facets... {
 public:
  uint32_t AddRef() override { return static_cast<uint32_t>(++refCount_); }
  uint32_t Release() override {
    if (--refCount_ != 0) return static_cast<uint32_t>(refCount_);
    delete this;
    return 0;
  }

 protected:
  virtual ~CRefCounted() = default;
  int32_t refCount_ = 0;
};

// Owns one counted reference; the only smart pointer the core uses.
template <class T>
class CRef {
 public:
  CRef() = default;
  CRef(T* p) : p_(p) {  // NOLINT: implicit on purpose, takes a new reference
    if (p_) p_->AddRef();
  }
  CRef(const CRef& other) : CRef(other.p_) {}
  CRef(CRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ~CRef() { Reset(); }
  CRef& operator=(T* p) {
    if (p) p->AddRef();
    Reset();
    p_ = p;
    return *this;
  }
  CRef& operator=(const CRef& other) { return *this = other.p_; }
  CRef& operator=(CRef&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  void Reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->Release();
    }
  }
  // Adopts a pointer that already carries a reference (e.g. from QueryInterface).
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
