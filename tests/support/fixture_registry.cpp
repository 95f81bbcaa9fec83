// The static registry of fixture recipes.
#include "tests/support/fixture_registry.h"

#include <cstring>

namespace fixtures {

FixtureFile WithListing(const sevenz::ArchiveSpec& spec) {
  return FixtureFile(sevenz::WriteArchive(spec), sevenz::ExpectedListing(spec));
}

std::vector<Fixture>& Registry() {
  // Built on first use, so Registration objects in other source files can add to it during static
  // initialisation, whatever order those files are initialised in.
  static std::vector<Fixture> registry;
  return registry;
}

Registration::Registration(const std::string& file_name, Recipe make) {
  Registry().push_back(Fixture{file_name, make});
}

std::string FileNameFromIdentifier(const char* identifier) {
  std::string name = identifier;
  const size_t n = std::strlen("_7z");
  // A name that is only "_7z" stays as it is.
  if (name.size() > n && name.compare(name.size() - n, n, "_7z") == 0) {
    name.replace(name.size() - n, n, ".7z");
  }
  return name;
}

}  // namespace fixtures
