// The factories of the methods whose coders live in archive/ itself: Copy and the
// AES method, both converting in place.
#pragma once
#include <memory>

#include "archive/folder_coder.h"

HRESULT CreateCopyCoder(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder);
// Gives the AES decoder its properties, then the password from the setup's source:
// E_FAIL without a source; the status of SetProperties, GetPassword or SetPassword.
HRESULT CreateAesCoder(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder);
