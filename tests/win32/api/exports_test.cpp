// The library as a host meets it: loading, the four exports by name and by
// ordinal, the stdcall convention on a 4-byte-aligned stack, and the calls that
// need no archive.
#include <gtest/gtest.h>

#include "tests/support/host_rig.h"

// Where ESP stood when ProbeEsp was entered (just after the return address was pushed).
extern "C" uint32_t g_espAtEntry;
uint32_t g_espAtEntry = 0;

extern "C" int32_t __stdcall ProbeEsp(void* argument);
asm(R"(
  .text
  .globl _ProbeEsp@4
_ProbeEsp@4:
  movl %esp, _g_espAtEntry
  movl 4(%esp), %eax
  ret $4
)");

namespace {

TEST(HostRig, CallsWithTheAskedMisalignmentAndChecksTheCallee) {
  for (uint32_t mod : {0u, 4u, 8u, 12u}) {
    int token = 0;
    const uint64_t result = rig::CallStdcall(reinterpret_cast<const void*>(&ProbeEsp), &token, mod);
    EXPECT_EQ(static_cast<uint32_t>(result), reinterpret_cast<uintptr_t>(&token));
    EXPECT_EQ((g_espAtEntry + 4) % 16, mod);  // the call pushed 4 bytes
  }
}

TEST(Exports, FoundByNameAndByOrdinalAtTheSameAddresses) {
  rig::Host byName(host_abi::ExportLookup::ByName);
  rig::Host byOrdinal(host_abi::ExportLookup::ByOrdinal);
  ASSERT_TRUE(byName.Loaded());
  ASSERT_TRUE(byOrdinal.Loaded());
  const host_abi::DecoderExports& n = byName.exports();
  const host_abi::DecoderExports& o = byOrdinal.exports();
  EXPECT_EQ(reinterpret_cast<void*>(n.EndExtraction), reinterpret_cast<void*>(o.EndExtraction));
  EXPECT_EQ(reinterpret_cast<void*>(n.ExtractAllFiles), reinterpret_cast<void*>(o.ExtractAllFiles));
  EXPECT_EQ(reinterpret_cast<void*>(n.GetTotalFilesSize), reinterpret_cast<void*>(o.GetTotalFilesSize));
  EXPECT_EQ(reinterpret_cast<void*>(n.InitExtraction), reinterpret_cast<void*>(o.InitExtraction));
  // Four different functions.
  EXPECT_NE(reinterpret_cast<void*>(n.EndExtraction), reinterpret_cast<void*>(n.InitExtraction));
  EXPECT_NE(reinterpret_cast<void*>(n.ExtractAllFiles), reinterpret_cast<void*>(n.GetTotalFilesSize));
  // No fifth ordinal.
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(L"Decoder.dll"), MAKEINTRESOURCEA(5)), nullptr);
}

// Without a context every export answers without touching anything.
TEST(Exports, AnswerWithoutAContext) {
  for (host_abi::ExportLookup lookup : {host_abi::ExportLookup::ByName, host_abi::ExportLookup::ByOrdinal}) {
    rig::Host host(lookup);
    ASSERT_TRUE(host.Loaded());
    EXPECT_EQ(host.Total(), 0u);
    EXPECT_EQ(host.Extract(), host_abi::kExtractFailed);
    EXPECT_EQ(host.End(), 0);
    EXPECT_EQ(host.End(), 0);
    EXPECT_EQ(host.record().Context, nullptr);
    EXPECT_TRUE(host.log.Calls().empty());
  }
}

// A file that is no archive: the context is stored all the same, and the failed
// state answers 0 and creates nothing.
TEST(Exports, NoArchiveGivesOneAndAContextThatEndExtractionClears) {
  for (host_abi::ExportLookup lookup : {host_abi::ExportLookup::ByName, host_abi::ExportLookup::ByOrdinal}) {
    rig::TempDir dir;
    ASSERT_TRUE(rig::WriteWholeFile(dir / L"plain.bin", std::vector<uint8_t>(5000, 0x41)));
    rig::TempDir out;
    rig::Host host(lookup);
    ASSERT_TRUE(host.Loaded());
    ASSERT_TRUE(host.OpenArchive(dir / L"plain.bin"));
    host.SetDestination(out / L"dest");
    host.record().Context = reinterpret_cast<void*>(0x1234);  // overwritten, never used
    EXPECT_EQ(host.Init(), host_abi::kInitNoArchive);
    EXPECT_NE(host.record().Context, nullptr);
    EXPECT_NE(host.record().Context, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(host.Total(), 0u);
    EXPECT_EQ(host.Extract(), host_abi::kExtractOk);
    EXPECT_FALSE(rig::PathExists(out / L"dest"));
    EXPECT_EQ(host.End(), 0);
    EXPECT_EQ(host.record().Context, nullptr);
    EXPECT_EQ(host.End(), 0);
    ASSERT_EQ(host.log.Count(rig::CallKind::OnStart), 1u);
    EXPECT_EQ(host.log.Count(rig::CallKind::SetTotal), 0u);
  }
}

}  // namespace
