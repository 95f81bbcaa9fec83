// The BCJ2 method's coder: four in streams (main, call, jump, range-coded flags).
#pragma once
#include <memory>

#include "archive/folder_coder.h"

// No properties (anything else is S_FALSE).
HRESULT CreateBcj2Coder(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder);
