// The compiled form of a formula: the tree serialised, little-endian.
//
//   offset 0  "QF"          magic
//   offset 2  u8 version    1
//   offset 3  u8 flags      0
//   offset 4  u32 nodes     number of nodes that follow
//   offset 8  the Program node, each node as: u8 kind, then by kind
//             Program  u16 n, n nodes          Number  f64 (finite, >= 0)
//             Text     u32 len, bytes          Name    u8 len (1..255), bytes
//             List     u16 n (>=2), n nodes    Chain   u16 n (>=2), node, n-1 x (u8 op, node)
//             Unary    u8 op, node             Call    u16 function, u8 n, n nodes
//             Assign   u8 target, u8 len, name bytes, node
//             Select   node
//
// Decoding accepts exactly the trees the parser can produce and nothing after the root.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ast.h"

namespace qel::formula {

inline constexpr uint8_t kFormatVersion = 1;
inline constexpr size_t kHeaderSize = 8;

std::vector<uint8_t> encodeTree(const Node& root);
std::optional<Node> decodeTree(std::span<const uint8_t> bytes, std::string* why);

// Formula text for a tree (fully parenthesised; compiles back to the same tree).
std::string treeToText(const Node& root);

}  // namespace qel::formula
