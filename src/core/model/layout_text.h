#pragma once
// The annotated layout text of the record: 99 lines listing the factory record as an initialiser,
// one line per field with an example value, the width, the field name and its meaning. Lines end
// in CR LF (the last one too). Line n of the text is row n of g_asFieldMap.
#include <string>

namespace kx7l {

inline constexpr int kLayoutLineCount = 99;

// UTF-8 text of the listing.
const std::string& ParameterLayoutText();

} // namespace kx7l
