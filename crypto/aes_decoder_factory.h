// Factory of the AES method decoder, for the method table.
#pragma once
#include "base/interfaces.h"

// A new CAesDecoder (count 0) as its IBufferFilter facet. Raises CNewException.
IBufferFilter* CreateAesDecoder();
