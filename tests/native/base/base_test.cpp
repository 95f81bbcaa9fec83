// Reference counting and the platform string seam.
#include <gtest/gtest.h>

#include "base/interfaces.h"

namespace {

class CProbe : public CRefCounted<IObject> {
 public:
  explicit CProbe(bool* deleted) : deleted_(deleted) {}
  HRESULT QueryInterface(const InterfaceId&, void**) override { return E_NOINTERFACE; }
  int32_t Count() const { return refCount_; }

 private:
  // Private, so a test cannot put a probe on the stack or delete it directly; the flag must
  // outlive the probe.
  ~CProbe() override { *deleted_ = true; }
  bool* deleted_;
};

TEST(RefCounting, LastReleaseDeletesAndCountsAreReturned) {
  bool deleted = false;
  auto* probe = new CProbe(&deleted);
  EXPECT_EQ(probe->Count(), 0);
  {
    CRef<CProbe> a(probe);
    CRef<CProbe> b = a;
    // a and b hold 2, so this makes 3; after Release and b.Reset() only a's 1 is left, dropped at
    // the brace.
    EXPECT_EQ(probe->AddRef(), 3u);
    EXPECT_EQ(probe->Release(), 2u);
    b.Reset();
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

TEST(PlatformString, CopiesTextAndKnowsItsLength) {
  const char16_t text[] = u"p\u00e4ss";
  BStr s = AllocPlatformString(text);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PlatformStringLength(s), 4u);
  EXPECT_EQ(std::u16string(s), std::u16string(text));
  BStr t = AllocPlatformString(text);
  EXPECT_NE(s, t);
  FreePlatformString(s);
  FreePlatformString(t);
  FreePlatformString(nullptr);
}

}  // namespace
