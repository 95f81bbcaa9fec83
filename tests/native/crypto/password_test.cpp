// CPasswordProvider, CLimitedPasswordSource and the password's bytes for the key
// derivation.
#include <gtest/gtest.h>

#include <string>

#include "crypto/limited_password_source.h"
#include "crypto/password_bytes.h"
#include "crypto/password_provider.h"

namespace {

// Follows a password from the host's text to the bytes that feed the key derivation: a provider
// hands out a new string per request, a limiter around a source passes on a set number of
// requests, and a conversion turns the string into bytes. Strings received are released with
// FreePlatformString, while the objects live through reference counts.
CRef<CPasswordProvider> Provider(const char16_t* text) { return CRef<CPasswordProvider>(new CPasswordProvider(text)); }

TEST(PasswordProvider, NoPasswordForNullOrEmpty) {
  for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u""}) {
    CRef<CPasswordProvider> p = Provider(text);
    BStr s = reinterpret_cast<BStr>(0x1);  // must stay untouched
    EXPECT_EQ(p->GetPassword(&s), E_FAIL);
    EXPECT_EQ(s, reinterpret_cast<BStr>(0x1));
    EXPECT_EQ(p->GetPassword(nullptr), E_FAIL);
  }
}

// The limit counts requests, answered or not; past it the answer is E_NOTIMPL,
// even without a password, until Renew.
TEST(LimitedPasswordSource, PassesOnAsManyRequestsAsAllowed) {
  CRef<CPasswordProvider> secret = Provider(u"secret");
  CRef<CPasswordProvider> none = Provider(nullptr);
  const struct {
    IPasswordSource* inner;
    HRESULT answer;
  } rows[] = {{secret.Get(), S_OK}, {none.Get(), E_FAIL}, {nullptr, E_FAIL}};
  for (const auto& row : rows) {
    // The two calls below use up the limit of 2; the first passes null, so a request without a
    // place for the answer counts too.
    CRef<CLimitedPasswordSource> limited(new CLimitedPasswordSource(row.inner, 2));
    EXPECT_EQ(limited->GetPassword(nullptr), row.answer);
    BStr text = nullptr;
    EXPECT_EQ(limited->GetPassword(&text), row.answer);
    if (row.answer == S_OK) {
      EXPECT_EQ(std::u16string(text), u"secret");
    }
    FreePlatformString(text);
    // Cleared so that the check after the refused call proves nothing was written, rather than
    // seeing the freed pointer.
    text = nullptr;
    EXPECT_EQ(limited->GetPassword(&text), E_NOTIMPL);
    EXPECT_EQ(text, nullptr);
    limited->Renew(1);
    EXPECT_EQ(limited->GetPassword(nullptr), row.answer);
    EXPECT_EQ(limited->GetPassword(nullptr), E_NOTIMPL);
  }
  // Limits compose: one request a level out of two in all.
  CRef<CLimitedPasswordSource> total(new CLimitedPasswordSource(secret.Get(), 2));
  // Each round makes a new level with one request of its own. The first two use up the total of 2,
  // so the third is refused by the total although its level still had one left.
  for (HRESULT expected : {S_OK, S_OK, E_NOTIMPL}) {
    CRef<CLimitedPasswordSource> level(new CLimitedPasswordSource(total.Get(), 1));
    EXPECT_EQ(level->GetPassword(nullptr), expected);
    EXPECT_EQ(level->GetPassword(nullptr), E_NOTIMPL);
  }
}

TEST(PasswordProvider, EachCallGivesAFreshCopyOfTheHostsText) {
  for (std::u16string text : {std::u16string(u"x"), std::u16string(u"p\u00e4ss \U0001F600")}) {
    CRef<CPasswordProvider> p = Provider(text.c_str());
    text[0] = u'Z';  // the host reuses its buffer
    BStr a = nullptr, b = nullptr;
    ASSERT_EQ(p->GetPassword(&a), S_OK);
    ASSERT_EQ(p->GetPassword(&b), S_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(PlatformStringLength(a), text.size());
    // The first unit is left out because text[0] was overwritten above; the rest must match,
    // including the surrogate pair in the second string.
    EXPECT_EQ(std::u16string(a, PlatformStringLength(a)).substr(1), text.substr(1));
    EXPECT_NE(a[0], u'Z');
    EXPECT_EQ(std::u16string(a), std::u16string(b));
    FreePlatformString(a);
    FreePlatformString(b);
    EXPECT_EQ(p->GetPassword(nullptr), S_OK);
  }
}

TEST(PasswordProvider, AnswersOnlyIUnknownAndCountsReferences) {
  CPasswordProvider* p = new CPasswordProvider(u"pw");
  EXPECT_EQ(p->AddRef(), 1u);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(p->QueryInterface(kIID_IPasswordSource, &out), E_NOINTERFACE);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  // A successful query takes a second reference, which is why the releases below return 1 and then
  // 0.
  EXPECT_EQ(p->QueryInterface(kIID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(static_cast<IPasswordSource*>(p)));
  EXPECT_EQ(p->Release(), 1u);
  EXPECT_EQ(p->Release(), 0u);
}

TEST(PasswordBytes, TwoBytesPerCodeUnitLowFirstNoTerminator) {
  BStr s = AllocPlatformString(u"A\u00e9\u4e2d\U0001F600");
  const CByteBuffer bytes = PasswordBytes(s);
  // U+1F600 needs two code units, D83D and DE00, stored as 3D D8 00 DE. With the three single
  // units that makes 5 units, or 10 bytes.
  const std::vector<uint8_t> expected = {0x41, 0x00, 0xE9, 0x00, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE};
  EXPECT_EQ(std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Size()), expected);
  FreePlatformString(s);
  EXPECT_EQ(PasswordBytes(nullptr).Size(), 0u);
}

}  // namespace
