// Whether the folder decoder's method table has every method of a corpus archive,
// as MANIFEST.tsv's methods_hex column names them: folders split by ';', a folder's
// coders by '+', each id in hex ("(0-len)" for an empty id, "-" for no folders).
#pragma once
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "archive/method_table.h"

namespace corpus {

inline bool AllMethodsInTable(const std::string& methodsHex) {
  if (methodsHex == "-") return true;
  std::string id;
  std::istringstream coders(methodsHex);
  bool any = false;
  for (std::string folder; std::getline(coders, folder, ';');) {
    std::istringstream inFolder(folder);
    while (std::getline(inFolder, id, '+')) {
      std::vector<uint8_t> bytes;
      if (id != "(0-len)") {
        if (id.size() % 2 != 0 || id.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return false;
        for (size_t i = 0; i < id.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(id.substr(i, 2), nullptr, 16)));
      }
      if (!FindMethod(bytes.data(), bytes.size())) return false;
      any = true;
    }
  }
  return any;
}

}  // namespace corpus
