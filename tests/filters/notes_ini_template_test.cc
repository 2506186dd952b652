// The NOTES.INI template: its EDITIMP lines, split the way the archive library splits them,
// name modules that load and accept the extensions the archive asks for.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "filter_support.h"

namespace qelfilter_test {
namespace {

// Extension -> module name (leading underscore replaced by 'I'), from the EDITIMP lines:
// comma-separated fields, empty ones skipped, two unused fields, the module name, then the
// extensions with their dot (a field that ends the line keeps the line end).
std::map<std::string, std::string> FiltersOf(const std::string& path) {
  std::map<std::string, std::string> found;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 7, "EDITIMP") != 0) continue;
    line += '\n';
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
      if (comma > start) fields.push_back(line.substr(start, comma - start));
    if (start < line.size()) fields.push_back(line.substr(start));
    if (fields.size() < 4) continue;
    std::string module = fields[2];
    module[0] = 'I';
    for (size_t i = 3; i < fields.size(); ++i) found[fields[i].substr(1)] = module;
  }
  return found;
}

TEST(NotesIniTemplateTest, EditimpLinesNameLoadableFiltersForTheArchiveExtensions) {
  const auto filters = FiltersOf(QEL_NOTES_INI_TEMPLATE);
  const std::map<std::string, std::string> wanted = {
      {"TXT", "ITEXT"}, {"PCX", "IPICT"}, {"BMP", "IPICT"}, {"TIF", "IPICT"}};
  for (const auto& [ext, module] : wanted) {
    SCOPED_TRACE(ext);
    ASSERT_EQ(filters.count(ext), 1u);
    EXPECT_EQ(filters.at(ext), module);
    EXPECT_LE(module.size(), 8u);
    LoadedFilter filter(module.c_str());
    EXPECT_TRUE(filter.ok());
  }
}

TEST(NotesIniTemplateTest, StandInKeysArePlaceholders) {
  std::ifstream in(QEL_NOTES_INI_TEMPLATE);
  std::map<std::string, std::string> keys;
  std::string line;
  while (std::getline(in, line))
    if (const size_t eq = line.find('='); eq != std::string::npos)
      keys[line.substr(0, eq)] = line.substr(eq + 1);
  for (const char* key : {"Directory", "MAILSERVER", "ServersDirectory", "UserName"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(keys.count(key), 1u);
    EXPECT_EQ(keys[key].front(), '@');
    EXPECT_EQ(keys[key].back(), '@');
  }
}

}  // namespace
}  // namespace qelfilter_test
