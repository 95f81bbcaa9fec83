// decoder-host ARCHIVE DEST [--password P] [--offset N] [--size N] [--threads N]
// The reference host: opens ARCHIVE, loads Decoder.dll, extracts the archive
// window below DEST with a progress bar, and exits with the library's result.
#include <windows.h>
// After windows.h. PSAPI_VERSION 2 (the default) takes GetProcessMemoryInfo from kernel32.
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

#include "host/console_progress.h"
#include "host/decoder_abi.h"
#include "host/decoder_library.h"

namespace {

// Turns the command line into one extraction: wmain parses the arguments, opens the archive, fills
// a single parameter record and drives Decoder.dll through it. Every library call takes that
// record, so the record and the objects it points at must outlive EndExtraction. The calls run in
// the order InitExtraction, GetTotalFilesSize, ExtractAllFiles, EndExtraction, and the middle two
// are skipped when the first fails. Console interrupts arrive on another thread and reach the run
// only as a stop request.
constexpr int kExitUsage = 64;

void Usage() {
  std::fputs("usage: decoder-host ARCHIVE DEST [--password P] [--offset N] [--size N] [--threads N]\n", stderr);
}

bool ParseNumber(const wchar_t* text, uint64_t* value) {
  // Requiring a leading digit shuts out what wcstoull would accept by itself: leading blanks and a
  // sign, as in -1, which would wrap to a huge number.
  if (text == nullptr || !std::iswdigit(*text)) return false;
  // Base 0 reads 0x200 as 512 and 010 as 8. A trailing character, as in 10k, leaves end short of
  // the terminator and fails the parse.
  wchar_t* end = nullptr;
  *value = std::wcstoull(text, &end, 0);
  return *end == 0;
}

struct Options {
  const wchar_t* archive = nullptr;
  const wchar_t* destination = nullptr;
  const wchar_t* password = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;
  // Tells --size 0 from no --size, which runs the window to the end of the file.
  bool sizeGiven = false;
};

bool ParseOptions(int argc, wchar_t** argv, Options* o) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const wchar_t* next = i + 1 < argc ? argv[i + 1] : nullptr;
    // Without a value, this option and --threads fall through to the unknown-option branch and
    // fail there; --offset and --size fail through ParseNumber's null check.
    if (arg == L"--password" && next) {
      o->password = next;
      ++i;
    } else if (arg == L"--offset") {
      if (!ParseNumber(next, &o->offset)) return false;
      ++i;
    } else if (arg == L"--size") {
      if (!ParseNumber(next, &o->size)) return false;
      o->sizeGiven = true;
      ++i;
    } else if (arg == L"--threads" && next) {
      // The library takes its thread count from this variable, which Wine and
      // Windows set for every process; the host's own copy is what it reads.
      if (!SetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", next)) return false;
      ++i;
    } else if (arg.rfind(L"--", 0) == 0) {
      return false;
    } else if (positional == 0) {
      o->archive = argv[i];
      ++positional;
    } else if (positional == 1) {
      o->destination = argv[i];
      ++positional;
    } else {
      return false;
    }
  }
  return positional == 2;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  // Returning FALSE passes other events, such as closing the console window, to the default
  // handler. TRUE for Ctrl+C and Ctrl+Break keeps the process alive so that extraction can wind
  // down and report its result.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  host::ConsoleProgress::RequestStop();
  return TRUE;
}

// The folder next to this program, with a trailing backslash.
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  // Adding 1 keeps the separator: C:\tools\host.exe gives C:\tools\. With no separator, npos + 1
  // wraps to 0 and the result is empty.
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

const char* InitFailure(int32_t result) {
  return result == host_abi::kInitNoArchive
             ? "no 7z archive found in the first 1 MiB of the window"
             : "the archive header is damaged, unsupported, or needs another password";
}

// The most memory this process has held: its peak working set and its peak
// committed memory, in the units the summary line uses.
void FormatPeakMemory(char* text, size_t size) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    std::snprintf(text, size, "unknown");
    return;
  }
  char workingSet[32], committed[32];
  host::FormatBytes(counters.PeakWorkingSetSize, workingSet, sizeof workingSet);
  host::FormatBytes(counters.PeakPagefileUsage, committed, sizeof committed);
  std::snprintf(text, size, "%s working set, %s committed", workingSet, committed);
}

const char* ExtractFailure(int32_t result) {
  return result == host_abi::kExtractStopped ? "stopped" : "failed: a file could not be decoded, verified or written";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    Usage();
    return kExitUsage;
  }

  HANDLE file = CreateFileW(options.archive, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER fileSize{};
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &fileSize)) {
    std::fprintf(stderr, "decoder-host: cannot open %ls (error %lu)\n", options.archive, GetLastError());
    return kExitUsage;
  }
  const uint64_t length = static_cast<uint64_t>(fileSize.QuadPart);
  // An offset equal to the length passes and gives an empty window by default; a larger one would
  // make the subtraction for ArchiveSize below wrap around.
  if (options.offset > length) {
    std::fprintf(stderr, "decoder-host: --offset lies beyond the end of %ls\n", options.archive);
    return kExitUsage;
  }

  host_abi::ExtractionParams record{};
  // Returns the length without the terminator on success, but the size needed with it when the
  // buffer is short, so kDestinationChars or more means the path did not fit.
  const DWORD destLength = GetFullPathNameW(options.destination, host_abi::kDestinationChars,
                                            record.DestinationFolder, nullptr);
  if (destLength == 0 || destLength >= host_abi::kDestinationChars) {
    std::fprintf(stderr, "decoder-host: DEST must be a path of at most %u characters\n",
                 static_cast<unsigned>(host_abi::kDestinationChars - 1));
    return kExitUsage;
  }

  const std::wstring dllPath = ProgramFolder() + L"Decoder.dll";
  HMODULE module = LoadLibraryW(dllPath.c_str());
  host_abi::DecoderExports decoder;
  if (module == nullptr || !host_abi::FindDecoderExports(module, host_abi::ExportLookup::ByName, &decoder)) {
    std::fprintf(stderr, "decoder-host: cannot load %ls (error %lu)\n", dllPath.c_str(), GetLastError());
    return kExitUsage;
  }

  host::ConsoleProgress progress;
  host::ConsoleDiskSpace diskSpace;
  host::ReadCounter reads;
  record.FileHandle = file;
  record.ArchiveOffset = options.offset;
  // Without --size, a 1000-byte file at offset 200 gets a window of 800 bytes.
  record.ArchiveSize = options.sizeGiven ? options.size : length - options.offset;
  record.Password = options.password;
  record.Progress = &progress;
  record.DiskSpaceHandler = &diskSpace;
  record.ReadObserver = &reads;
  // Installed before InitExtraction, so an interrupt while the archive is being opened already
  // becomes a stop request rather than ending the process.
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  int exitCode;
  const int32_t opened = decoder.InitExtraction(&record);
  if (opened != host_abi::kInitOk) {
    std::printf("decoder-host: %ls: %s (result %d)\n", options.archive, InitFailure(opened), opened);
    exitCode = opened;
  } else {
    char totalText[32];
    host::FormatBytes(decoder.GetTotalFilesSize(&record), totalText, sizeof totalText);
    std::printf("extracting %ls (%s) to %ls\n", options.archive, totalText, record.DestinationFolder);
    const int32_t result = decoder.ExtractAllFiles(&record);
    progress.Finish();
    char doneText[32], readText[32], peakText[96];
    host::FormatBytes(progress.total(), doneText, sizeof doneText);
    host::FormatBytes(reads.bytes(), readText, sizeof readText);
    FormatPeakMemory(peakText, sizeof peakText);
    if (result == host_abi::kExtractOk) {
      std::printf("extracted %s in %.2f s (%s of archive read; peak memory %s)\n", doneText, progress.Seconds(),
                  readText, peakText);
    } else {
      std::printf("decoder-host: extraction %s (result %d)\n", ExtractFailure(result), result);
    }
    exitCode = result;
  }
  // Runs after a failed InitExtraction as well. The library must still be loaded for this call,
  // and the record still names the file handle, which is closed last.
  decoder.EndExtraction(&record);
  FreeLibrary(module);
  CloseHandle(file);
  return exitCode;
}
