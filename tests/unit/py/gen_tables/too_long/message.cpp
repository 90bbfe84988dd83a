// A message of 256 bytes, written as adjacent literals.
const auto message = GK_ERROR_TEXT(
    "The quick brown fox jumps over the lazy dog. The quick brown"
    " fox jumps over the lazy dog. The quick brown fox jumps over"
    " the lazy dog. The quick brown fox jumps over the lazy dog. "
    "The quick brown fox jumps over the lazy dog. The quick brown"
    " fox jumps over ");
