// Plain text tables for listings: columns padded to their widest cell, numbers to the right.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qeldoc {

class Table {
 public:
  // rightAligned: one flag per column.
  Table(std::vector<std::string> headers, std::vector<bool> rightAligned);
  void Add(std::vector<std::string> row);
  void Print(std::FILE* out) const;

 private:
  std::vector<std::string> headers_;
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace qeldoc
