// Test-side host objects: they record every call the library makes and answer as
// the test scripts them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/host_interfaces.h"

// Every observer call, in order: kind 'R' OnRead (count, the bytes and where they
// were), 'S' OnSeek (position), 'T' OnStart.
class RecordingObserver final : public IArchiveReadObserver {
 public:
  struct Call {
    char kind;
    uint32_t value;
    std::string bytes;
    const void* data;
  };
  void OnRead(const void* data, uint32_t count) override {
    calls.push_back({'R', count, std::string(static_cast<const char*>(data), count), data});
  }
  void OnSeek(uint32_t newPositionLow) override { calls.push_back({'S', newPositionLow, {}, nullptr}); }
  void OnStart() override { calls.push_back({'T', 0, {}, nullptr}); }

  std::vector<Call> calls;
};

// Answers ShouldStop with true from its `stopAtQuery`-th call on (1-based; 0
// never). The host's own slots fail the test when called.
class ScriptedProgress final : public IExtractionProgress {
 public:
  void Reserved1() override { ADD_FAILURE() << "slot 1 called"; }
  void Reserved2() override { ADD_FAILURE() << "slot 2 called"; }
  void Reserved3() override { ADD_FAILURE() << "slot 3 called"; }
  void Reserved4() override { ADD_FAILURE() << "slot 4 called"; }
  void Reserved5() override { ADD_FAILURE() << "slot 5 called"; }
  void Reserved6() override { ADD_FAILURE() << "slot 6 called"; }
  void Reserved7() override { ADD_FAILURE() << "slot 7 called"; }
  void SetTotal(uint64_t) override { ADD_FAILURE() << "the writer never sets a total"; }
  bool ReportCompleted(uint64_t) override {
    ADD_FAILURE() << "the writer never reports progress";
    return false;
  }
  bool ShouldStop() override {
    ++stopQueries;
    return stopAtQuery != 0 && stopQueries >= stopAtQuery;
  }

  int stopAtQuery = 0;
  int stopQueries = 0;
};

// Answers every OnLowDiskSpace with `answer`, recording the arguments.
class ScriptedDiskSpaceHandler final : public IDiskSpaceHandler {
 public:
  explicit ScriptedDiskSpaceHandler(int32_t a) : answer(a) {}
  int32_t OnLowDiskSpace(const wchar_t* folder, uint64_t bytesNeeded) override {
    folders.push_back(folder);
    needed.push_back(bytesNeeded);
    return answer;
  }

  int32_t answer;
  std::vector<const wchar_t*> folders;
  std::vector<uint64_t> needed;
};

// A volume query for the free-space probe: answers `freeBytes` for `answersFor`
// (every path when empty) and fails for the others, recording each path asked.
struct FakeVolume {
  static bool Query(void* context, const wchar_t* path, uint64_t* freeToCaller) {
    FakeVolume* volume = static_cast<FakeVolume*>(context);
    volume->asked.push_back(path);
    if (volume->never || (!volume->answersFor.empty() && volume->answersFor != path)) return false;
    *freeToCaller = volume->freeBytes;
    return true;
  }

  uint64_t freeBytes = UINT64_MAX;
  std::wstring answersFor;
  bool never = false;
  std::vector<std::wstring> asked;
};
