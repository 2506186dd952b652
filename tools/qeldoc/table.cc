// Printing a text table.
#include "table.h"

#include <algorithm>
#include <fmt/format.h>

namespace qeldoc {

// Keeps the rows in memory until Print, because a column's width depends on the cells of every
// row. Print first measures the columns and then writes header and rows through the same
// formatting.
Table::Table(std::vector<std::string> headers, std::vector<bool> rightAligned)
    : headers_(std::move(headers)), right_(std::move(rightAligned)) {}

void Table::Add(std::vector<std::string> row) {
  // Short rows gain empty cells and surplus cells are dropped, so Print can index each row by
  // header column.
  row.resize(headers_.size());
  // One row is one line: line breaks inside a cell would break the table.
  for (std::string& cell : row) std::replace_if(cell.begin(), cell.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  rows_.push_back(std::move(row));
}

void Table::Print(std::FILE* out) const {
  std::vector<size_t> width(headers_.size());
  for (size_t c = 0; c < headers_.size(); ++c) {
    width[c] = headers_[c].size();
    for (const auto& row : rows_) width[c] = std::max(width[c], row[c].size());
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c) text += "  ";
      const bool last = c + 1 == cells.size();
      // A left-aligned last cell is not padded, which avoids trailing blanks.
      if (right_[c])
        text += fmt::format("{:>{}}", cells[c], width[c]);
      else
        text += last ? cells[c] : fmt::format("{:<{}}", cells[c], width[c]);
    }
    fmt::print(out, "{}\n", text);
  };
  line(headers_);
  for (const auto& row : rows_) line(row);
}

}  // namespace qeldoc
