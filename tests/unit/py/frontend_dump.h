// Token and tree dumps of the lexer and parser, for tests and debugging.
//
// Each dump is one line of text, so tests can hold tables of sources
// against expected dumps. Tokens print as KIND, or KIND:text for tokens with
// text (bytes outside printable ASCII as \xNN); with lines, each token gets
// @line. Trees print with gk_parse_node_print. The caller provides the
// interpreter (heap, qstrs) and a protected region if the source may raise.
#pragma once

#include <string>

#include "py/parse.h"

// Every token of `src` up to and including END.
std::string frontend_dump_tokens(const std::string &src, bool with_lines = false);
// The tree of `src`; raises what the parser raises.
std::string frontend_dump_tree(const std::string &src, gk_parse_input_kind_t kind = GK_PARSE_FILE_INPUT,
                               bool with_lines = false);

// What parsing `src` raised: "Type: message @line" (the line of the
// innermost traceback entry), or "" when it parsed.
std::string frontend_parse_error(const std::string &src, gk_parse_input_kind_t kind = GK_PARSE_FILE_INPUT);
