// The open-read-fill-decode sequence with the checks every whole-archive test makes
// (GoogleTest; the fuzz target shares only archive_test_support.h).
#pragma once
#include <gtest/gtest.h>

#include "archive_test_support.h"

namespace archive_test {

// Opens, reads and fills `bytes`, expecting each step to succeed, then decodes every
// folder. Nothing is decoded (and the result is empty) when a step fails.
inline ExtractedFiles OpenAndExtract(OpenedArchive& a, const Bytes& bytes,
                                     IPasswordSource* password = nullptr) {
  OpenArchiveBytes(a, bytes, password);
  EXPECT_EQ(a.openStatus, S_OK);
  EXPECT_EQ(a.readStatus, S_OK);
  EXPECT_EQ(a.fillStatus, S_OK);
  return a.fillStatus == S_OK ? ExtractAll(a, password) : ExtractedFiles();
}

}  // namespace archive_test
