// Registration of fixture archives that make-fixtures writes for the Wine tests.
//
//   DECODER_FIXTURE(solid_tree_7z) {        // writes solid_tree.7z
//     sevenz::ArchiveSpec s;
//     ...
//     return WithListing(s);                // also solid_tree.7z.tsv
//   }
//
// Recipes live in tests/support/fixtures/*.cpp; adding a file there is enough.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/support/sevenz_writer.h"

namespace fixtures {

struct FixtureFile {
  sevenz::Bytes archive;
  std::string listing;  // written as <name>.tsv when not empty
  FixtureFile(sevenz::Bytes bytes) : archive(std::move(bytes)) {}  // NOLINT: implicit on purpose
  FixtureFile(sevenz::Bytes bytes, std::string tsv)
      : archive(std::move(bytes)), listing(std::move(tsv)) {}
};

// The archive of `spec` with its expected listing as sidecar.
FixtureFile WithListing(const sevenz::ArchiveSpec& spec);

using Recipe = FixtureFile (*)();
struct Fixture {
  std::string file_name;
  Recipe make;
};

std::vector<Fixture>& Registry();

struct Registration {
  Registration(const std::string& file_name, Recipe make);
};

// "basic_solid_7z" -> "basic_solid.7z": a trailing "_7z" becomes ".7z".
std::string FileNameFromIdentifier(const char* identifier);

}  // namespace fixtures

#define DECODER_FIXTURE_NAMED(ident, file_name)                                    \
  static ::fixtures::FixtureFile ident##_recipe();                                 \
  static const ::fixtures::Registration ident##_registration{file_name, ident##_recipe}; \
  static ::fixtures::FixtureFile ident##_recipe()

#define DECODER_FIXTURE(ident) \
  DECODER_FIXTURE_NAMED(ident, ::fixtures::FileNameFromIdentifier(#ident))
