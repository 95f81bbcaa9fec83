// The expected listing of an ArchiveSpec, in the corpus's tab-separated format.
#include <cstdio>

#include "tests/support/sevenz_layout.h"

namespace sevenz {

namespace {

// FILETIME as UTC ISO 8601, fraction of a second with trailing zeros cut.
std::string IsoTime(uint64_t filetime) {
  // A time before 1970 wraps in the unsigned subtraction and turns into a negative tick count
  // through the cast.
  const int64_t ticks = static_cast<int64_t>(filetime - kUnixEpochFileTime);
  int64_t seconds = ticks / 10000000;
  int64_t fraction = ticks % 10000000;
  // C++ division rounds towards zero, so negative remainders are moved back into range here and
  // below. One tick before 1970 gives second -1 and fraction 9999999, then day -1 and 86399
  // seconds: 1969-12-31T23:59:59.9999999Z.
  if (fraction < 0) {
    fraction += 10000000;
    --seconds;
  }
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian, eras of 400 years).
  days += 719468;
  // Years are counted from 1 March, which puts the leap day last. For 1970-01-01, day 719468 gives
  // era 4, year 369 of the era, day 306 of the year and month index 10, hence January of 1970.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  std::string out = buf;
  if (fraction != 0) {
    // Seven digits hold one 100 ns tick: 5000000 is cut to ".5". The fraction is not zero here, so
    // the trimming stops at a digit.
    std::snprintf(buf, sizeof buf, ".%07lld", static_cast<long long>(fraction));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  return out + "Z";
}

}  // namespace

// Uses the same folder assignment and CRC rules as the writer, so a spec that the assignment
// rejects throws here too.
std::string ExpectedListing(const ArchiveSpec& spec) {
  const std::vector<FolderSpec> folders = EffectiveFolders(spec);
  const std::vector<std::vector<size_t>> by_folder = ItemsByFolder(spec, folders.size());
  std::string out = "path\ttype\tsize\tsha256\tmtime\tcrc32\tattrib\tsources\tnotes\n";
  for (size_t i = 0; i < spec.items.size(); ++i) {
    const ItemSpec& item = spec.items[i];
    const bool anti = item.kind == ItemKind::AntiFile || item.kind == ItemKind::AntiDirectory;
    const bool file = item.kind == ItemKind::File || item.kind == ItemKind::EmptyFile;
    const char* type = anti ? "anti" : file ? "file" : "dir";
    const uint64_t size = item.kind == ItemKind::File ? item.size_override.value_or(item.data.size()) : 0;
    // An overridden size may disagree with the data, so no hash is given; an empty file gets the
    // hash of its data.
    const bool content_known = file && !item.size_override;
    char buf[32];
    out += spec.header.write_names ? Utf8(item.name) : std::string();
    out += '\t';
    out += type;
    out += '\t' + std::to_string(size) + '\t';
    out += content_known ? HexString(Sha256(item.data)) : "-";
    out += '\t';
    out += item.mtime ? IsoTime(*item.mtime) : "-";
    out += '\t';
    const std::optional<uint32_t> crc = ItemStoredCrc(spec, folders, by_folder, i);
    std::snprintf(buf, sizeof buf, "%08x", crc.value_or(0));
    out += crc ? buf : "-";
    out += '\t';
    std::snprintf(buf, sizeof buf, "0x%08x", item.attributes.value_or(0));
    out += item.attributes ? buf : "-";
    out += "\twriter\t-\n";
  }
  return out;
}

}  // namespace sevenz
