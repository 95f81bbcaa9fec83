// The factories of the methods that convert in place: Copy, the AES method, and the
// branch filters and Delta of codec/inplace_filter.h.
#pragma once
#include <memory>

#include "archive/folder_coder.h"
#include "codec/inplace_filter.h"

HRESULT CreateCopyCoder(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder);
// Gives the AES decoder its properties, then the password from the setup's source:
// E_FAIL without a source; the status of SetProperties, GetPassword or SetPassword.
HRESULT CreateAesCoder(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder);

// A filter of codec/inplace_filter.h: its properties checked by its init (S_FALSE
// when refused), and S_FALSE for a filter over 0 bytes, which no writer makes.
HRESULT CreateInPlaceFilterCoder(const InPlaceFilterMethod& method, const CoderSetup& setup,
                                 std::unique_ptr<CFolderCoder>& coder);
template <const InPlaceFilterMethod& kMethod>
HRESULT CreateFilterCoder(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder) {
  return CreateInPlaceFilterCoder(kMethod, setup, coder);
}
