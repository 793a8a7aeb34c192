#pragma once
// Announcement bodies reduced to blocks the reading dialog draws with plain text elements: paragraphs
// of runs (bold, linked), headings, list items and pictures; and the one-line summary of the strip.
#include <string>
#include <string_view>
#include <vector>

#include "account/api.h"

namespace account {

struct richRun {
  std::string text;
  bool bold = false;
  std::string href;  // empty: no link
  bool operator==(const richRun&) const = default;
};

struct richBlock {
  std::vector<richRun> runs;
  bool heading = false;
  bool item = false;
  std::string image;  // a picture's address; set only in a picture block, which has no runs
  bool operator==(const richBlock&) const = default;
};

// richBlocks: the blocks of an HTML5 document in document order; empty when it cannot be parsed.
std::vector<richBlock> richBlocks(std::string_view html);
// noticeLine: the text of every run of the announcement's content, trimmed, joined with blanks.
std::string noticeLine(const Announcement& a);
// isWebURL: text begins with "https://" or "http://", in these lower-case letters.
bool isWebURL(std::string_view text);
// isBlock: the tag names an element that ends the block before it and after it.
bool isBlock(std::string_view tag);

}  // namespace account
