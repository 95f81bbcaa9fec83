// The stream coders of the Copy, LZMA and LZMA2 methods: thin objects around the
// pure decoders that pull input from an IInputStream and push output through
// CCoderOutput.
#pragma once
#include "base/unknown.h"

// New coders (count 0) as IObject of their IStreamCoder facet. LZMA and LZMA2 also
// offer ICoderProperties. Raise CNewException.
IObject* CreateCopyCoder();
IObject* CreateLzmaCoder();
IObject* CreateLzma2Coder();
