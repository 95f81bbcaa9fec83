// Removing a folder tree with plain Win32 calls on whole path strings. Hostile
// names (C:x, a:b) make std::filesystem read an element as a drive, which can
// aim a removal elsewhere or never end; these calls take every name literally.
#pragma once
#include <string>

// Removes `folder` and everything below it; what cannot be removed stays.
void RemoveTree(const std::wstring& folder);
