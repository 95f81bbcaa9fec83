// The path calls and their recorder.
#include "io/path_calls.h"

namespace {

PathCallRecorder g_recorder = nullptr;
void* g_recorderContext = nullptr;

void Record(PathCall call, const wchar_t* path) {
  if (g_recorder) g_recorder(g_recorderContext, call, path);
}

}  // namespace

void SetPathCallRecorder(PathCallRecorder recorder, void* context) {
  g_recorder = recorder;
  g_recorderContext = context;
}

HANDLE CreateFileAtPath(const wchar_t* path) {
  Record(PathCall::CreateFile, path);
  // A new file first: replacing a file truncates it, and Wine truncates even one
  // it has just made; on ext4 closing a truncated file writes it back at once, on
  // the closing thread (70 ms for 280 MiB). Whatever is in the way gets the
  // replacing call, as it always did.
  const HANDLE made = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made != INVALID_HANDLE_VALUE) return made;
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool CreateFolderAtPath(const wchar_t* path) {
  Record(PathCall::CreateFolder, path);
  if (CreateDirectoryW(path, nullptr)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  // Something is there: a folder, or a file of that name.
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE OpenFolderAtPath(const wchar_t* path) {
  Record(PathCall::OpenFolder, path);
  return CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
