#pragma once

#include <string>
#include <string_view>

#include "library/play_item.h"

namespace zunvo::library {

// The text as the body of an SQL string literal: every single quote doubled,
// so any text is stored and matched unchanged.
std::string QuoteSqlText(std::string_view text);

// The statements of the history database, with every quoted value escaped.
extern const char kCreateRecordTable[];
extern const char kCreateBookmarkTable[];
extern const char kSelectBookmarks[];
extern const char kSelectRecords[];
extern const char kDeleteLastBookmark[];
extern const char kClearRecords[];

std::string InsertRecordSql(const PlayItem& item);
std::string InsertBookmarkSql(std::string_view name, std::string_view address);
std::string DeleteRecordsByNameSql(std::string_view name);

}  // namespace zunvo::library
